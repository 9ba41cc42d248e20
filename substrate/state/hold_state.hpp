#pragma once
// What the holds keep between ticks: the programs held, the identities and
// files taken for them, and the waking period that must pass before any hold.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "responses/held_table.hpp"
#include "responses/identity.hpp"

namespace quorv::substrate {

// Where a protected name must live to be the real program.
struct ProtectedFolders {
  std::string system;   // the system folder, for the Windows programs
  std::string windows;  // the Windows folder, for explorer.exe
  std::string own;      // the guard's folder, for its console
};

struct WakingState {
  std::uint64_t run_ms = 0;
  bool trap_alarm_seen = false;
  bool distress_seen = false;
  bool queue_drained_once = false;
  bool may_hold = false;
  std::uint32_t notice_countdown = 0;
};

struct HoldState {
  responses::HeldTable holds;
  std::map<std::uint32_t, std::pair<responses::Identity, std::string>> pending_identities;
  std::map<std::uint32_t, std::string> witness_noted;
  // The files each held program wrote, taken when it was held: its burst
  // record may age out while it waits, suspended, for the user's answer.
  std::map<std::uint32_t, std::vector<std::string>> written_paths;
  WakingState waking;
  ProtectedFolders folders;
};

}  // namespace quorv::substrate
