/*
 * Derives the guard's expected path from the running program's own folder; an own path that is
 * unknown or has no parent gives none.
 */
#include "app/quorv-app/link/guard_peer_win.hpp"

#include "canal/guard_server.hpp"
#include "sys/own_program.hpp"
#include "sys/utf.hpp"

namespace quorv::app {

std::optional<std::string> guard_path_beside_console() {
  const auto own = sys::own_program_path();
  if (!own || !own->has_parent_path()) return std::nullopt;
  return sys::narrow((own->parent_path() / canal::kGuardProgramName).native());
}

}  // namespace quorv::app
