/*
 * Accepts a pipe server only when both paths are known and match; an unknown account fails the
 * system-only rule.
 */
#include "app/quorv-app/link/guard_peer.hpp"

#include "canal/pipe.hpp"

namespace quorv::app {

bool serves_as_guard(const PipeServerFacts& facts, GuardAccountRule rule) {
  if (!facts.image_path || !facts.expected_path) return false;
  if (!canal::same_path(*facts.image_path, *facts.expected_path)) return false;
  return rule == GuardAccountRule::AnyAccount || facts.system_account == true;
}

}  // namespace quorv::app
