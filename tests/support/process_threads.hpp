#pragma once
// The named threads of another process: a test sees which parts of a program
// still run (the guard names its channel and substrate threads).
#include <cstdint>
#include <set>
#include <string>

namespace quorv::testing {

// Names of the threads of a process, as debuggers see them.
std::set<std::string> thread_names(std::uint32_t pid);

}  // namespace quorv::testing
