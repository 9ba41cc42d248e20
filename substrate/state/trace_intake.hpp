#pragma once
// The kernel trace's records of one round, routed by kind for the sections
// that judge them; dropped at the end of the round.
#include <vector>

#include "organs/trace_event.hpp"

namespace quorv::substrate {

struct TraceIntake {
  std::vector<organs::ProcessStart> started;     // judged by the started programs
  std::vector<organs::ModuleLoad> module_loads;  // for the module hooks
  std::vector<organs::FileEvent> file_events;    // for the file bursts and replaced-file zones
  std::vector<organs::Connection> connections;   // for the outgoing flows
};

}  // namespace quorv::substrate
