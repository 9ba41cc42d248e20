#pragma once

namespace quorv::guard {

// The whole entry of quorv-guard: a command-line tool, the service, or console
// mode, chosen from the command line alone. Returns only when the service ran
// and stopped; every other path ends the process itself.
int guard_main();

}  // namespace quorv::guard
