/*
 * Judges from facts gathered elsewhere whether the pipe's server counts as the guard.
 */
#include "canal/guard_server.hpp"

#include "canal/pipe.hpp"

namespace quorv::canal {

bool serves_as_guard(const PipeServerFacts& facts, GuardAccountRule rule) {
  if (!owned_by_system_or_administrators(facts.pipe_owner)) return false;
  // An unknown session also compares unequal to 0, so SystemOnly refuses it.
  if (rule == GuardAccountRule::SystemOnly && facts.server_session != 0u) return false;
  // An unreadable path is no objection; a readable one must match.
  if (!facts.image_path) return true;
  return facts.expected_path && same_path(*facts.image_path, *facts.expected_path);
}

}  // namespace quorv::canal
