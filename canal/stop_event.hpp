#pragma once
// The machine-wide event that asks every running substrate to stop.
#include <string_view>

#include "sys/handle.hpp"

namespace quorv::canal {

inline constexpr std::string_view kStopEventName = "Global\\Quorvane.Substrat.Arret";

// Only the system account and Administrators may touch the event: a stop
// through it looks like a clean stop, so no unprivileged program may send one.
// The console stops the guard through the pipe instead.
inline constexpr std::string_view kStopEventSddl = "D:(A;;GA;;;SY)(A;;GA;;;BA)";

// Creates the manual-reset stop event, not signalled and not inheritable.
// When it already exists (a guard that stopped earlier left it signalled,
// or another guard's handle keeps it alive) it is reset, so an old stop request
// cannot end a guard that starts now. Falls back to default security when the
// descriptor cannot be built. No handle when the event cannot be created.
sys::Handle create_stop_event(std::string_view name = kStopEventName);

// Sets the stop event; false when no substrate has it open or it cannot be set.
bool signal_stop_event(std::string_view name = kStopEventName);

}  // namespace quorv::canal
