#pragma once
// Asking a guard started by a test to stop, with its `--arrete` command.
#include <map>
#include <string>

#include "tests/support/child_process.hpp"
#include "tests/support/wait.hpp"

namespace quorv::testing {

inline constexpr const char* kStopTaken = "Arret demande a tous les substrats du poste.\n";

// The guard says "le substrat veille" as its threads start, but its substrate
// makes the stop event only at the end of its set-up (sensors, journal, start
// events), which takes a while on a busy machine: until then `--arrete` finds
// no substrate. The request is repeated until a substrate takes it.
inline ChildResult stop_guard(const std::string& guard, const std::map<std::string, std::string>& env) {
  ChildResult stop;
  wait_until("a substrate to take the stop", [&] {
    stop = run_program(guard, {"--arrete"}, env);
    return stop.out == kStopTaken;
  });
  return stop;
}

}  // namespace quorv::testing
