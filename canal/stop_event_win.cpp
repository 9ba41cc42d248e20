#include "canal/stop_event.hpp"

#include <windows.h>

#include "sys/utf.hpp"

namespace quorv::canal {

OpenedControlObject create_stop_event(std::string_view name) {
  OpenedControlObject opened = create_control_object(ControlObjectKind::StopEvent, name);
  if (opened.outcome == ControlObjectOutcome::Existing) ResetEvent(opened.handle.get());
  return opened;
}

StopRequest signal_stop_event(std::string_view name) {
  sys::Handle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, sys::widen(name).c_str()));
  if (!event) return GetLastError() == ERROR_ACCESS_DENIED ? StopRequest::Refused : StopRequest::NoSubstrate;
  return SetEvent(event.get()) ? StopRequest::Sent : StopRequest::Refused;
}

}  // namespace quorv::canal
