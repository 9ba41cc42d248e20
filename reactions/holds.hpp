#pragma once
// Holds: the round's questions become suspended programs the user is asked
// about, unless the guard is only a witness, still waking, or the program
// keeps the Windows session alive or was already allowed.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canal/inbox_event.hpp"
#include "responses/held_table.hpp"
#include "responses/identity.hpp"
#include "substrate/state/hold_state.hpp"

namespace quorv::substrate {

struct Substrate;
class SubstratePlatform;

inline constexpr std::uint64_t WAKING_PERIOD_MS = 180'000;
inline constexpr std::uint32_t WAKE_NOTICE_TICKS = 3'600;
inline constexpr std::uint32_t kSystemProcessId = 4;

// Programs that keep a Windows session alive, by lower-cased name.
inline constexpr std::array<std::string_view, 14> PROTECTED_PROCESS_NAMES = {
    "system",      "dwm.exe",     "smss.exe",     "csrss.exe",    "lsass.exe",    "sihost.exe",    "ctfmon.exe",
    "wininit.exe", "svchost.exe", "winlogon.exe", "services.exe", "explorer.exe", "quorv-app.exe", "fontdrvhost.exe"};

// Whether the program may not be held: a protected name whose image is the
// expected one. A program that merely takes such a name is held like any other.
bool exempt_from_hold(std::string_view name, std::uint32_t pid, const std::optional<std::string>& image_path,
                      const ProtectedFolders& folders);

// Once a tick: holds are allowed 180 s into the run once the signature queue
// has been empty, or at once after a trap, distress or loss signal.
void update_waking(WakingState& waking, const std::vector<canal::InboxEvent>& round_events, bool loss_seen,
                   bool signature_queue_empty, float elapsed_s);

// The round's questions turned into holds (tick step 11).
void decide_holds(Substrate& s, SubstratePlatform& platform, float elapsed_s);

// After the gestures: expired holds noted once, exited programs forgotten.
void hold_upkeep(Substrate& s, SubstratePlatform& platform);

// The end of a hold, whatever ended it: its entry and the identity recorded for it go.
void end_hold(HoldState& holding, std::uint32_t pid);

}  // namespace quorv::substrate
