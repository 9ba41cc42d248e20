#pragma once
#include <optional>
#include <string>

#include "app/quorv-app/link/guard_peer.hpp"
#include "canal/pipe.hpp"

namespace quorv::app {

// What the system tells of the process serving a connected client end.
PipeServerFacts pipe_server_facts(const canal::PipeHandle& client_end, std::optional<std::string> expected_path);

// quorv-guard.exe in the running console's folder; none when the console's
// own path cannot be read.
std::optional<std::string> guard_path_beside_console();

// SystemOnly, unless QUORV_WINE_GUARD_ANY_ACCOUNT=1 is set and the program
// runs under Wine: the switch must never weaken the check on Windows itself.
GuardAccountRule guard_account_rule();

}  // namespace quorv::app
