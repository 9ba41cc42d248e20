#pragma once
// The machine's running processes as the system's snapshot gives them
// (Windows build only).
#include <vector>

#include "app/quorv-app/commands/program_list.hpp"

namespace quorv::app {

// Every process of the snapshot, unsorted; empty when none can be taken.
std::vector<ProgramEntry> running_processes();

}  // namespace quorv::app
