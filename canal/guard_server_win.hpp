#pragma once
// What a client end of the pipe tells of its server (Windows only).
#include <optional>
#include <string>

#include "canal/guard_server.hpp"
#include "canal/pipe.hpp"

namespace quorv::canal {

// The server's session, the pipe's owner (read through the client end, which
// connect_pipe_client opens with READ_CONTROL) and, where the caller may open
// the serving process, its program file.
PipeServerFacts pipe_server_facts(const PipeHandle& client_end, std::optional<std::string> expected_path);

// SystemOnly, unless QUORV_WINE_GUARD_ANY_ACCOUNT=1 is set and the program
// runs under Wine: the switch must never weaken the check on Windows itself.
GuardAccountRule guard_account_rule();

}  // namespace quorv::canal
