#pragma once
// The machine-wide event that asks every running substrate to stop.
#include <cstdint>
#include <string_view>

#include "canal/object_security_win.hpp"

namespace quorv::canal {

inline constexpr std::string_view kStopEventName = "Global\\Quorvane.Substrat.Arret";

// Creates the manual-reset stop event, not signalled and not inheritable, open
// to the system account and Administrators alone: a stop through it looks like
// a clean stop, so no unprivileged program may send one (the console stops the
// guard through the pipe instead). When an equally closed one already exists
// (a guard that stopped earlier left it signalled, or another guard's handle
// keeps it alive) it is reset, so an old stop request cannot end a guard that
// starts now. One made by anyone else is refused: the guard then stops only
// through the service manager.
OpenedControlObject create_stop_event(std::string_view name = kStopEventName);

enum class StopRequest : std::uint8_t {
  Sent,
  NoSubstrate,  // no substrate has the event open
  Refused,      // the caller may not set it: only the system and Administrators may
  Foreign,      // another program made it: no guard listens to it, and it is left as it is
};

// Sets the event only when it is as closed as a guard makes it, judged as the
// guard judges one it finds.
StopRequest signal_stop_event(std::string_view name = kStopEventName);

}  // namespace quorv::canal
