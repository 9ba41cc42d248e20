/*
 * Creates and signals the named event that asks guards to stop. The signalling side opens the
 * event, judges its facts and only then sets it, so a foreign event is left untouched.
 */
#include "canal/stop_event.hpp"

#include <windows.h>

#include "sys/utf.hpp"

namespace quorv::canal {

OpenedControlObject create_stop_event(std::string_view name) {
  OpenedControlObject opened = create_control_object(ControlObjectKind::StopEvent, name);
  if (opened.outcome == ControlObjectOutcome::Existing) ResetEvent(opened.handle.get());
  return opened;
}

namespace {

bool foreign(const sys::Handle& event) {
  return !trustworthy_control_object(control_object_facts(event), ControlObjectKind::StopEvent);
}

}  // namespace

StopRequest signal_stop_event(std::string_view name) {
  const std::wstring wide = sys::widen(name);
  // READ_CONTROL gives access to the event's security descriptor, beside the right to set it.
  sys::Handle event(OpenEventW(EVENT_MODIFY_STATE | READ_CONTROL, FALSE, wide.c_str()));
  if (!event) {
    // Any other failure, such as a name that does not exist, is reported as no substrate.
    if (GetLastError() != ERROR_ACCESS_DENIED) return StopRequest::NoSubstrate;
    // Its maker may read it without being let to set it: still not a guard's.
    const sys::Handle readable(OpenEventW(READ_CONTROL, FALSE, wide.c_str()));
    return readable && foreign(readable) ? StopRequest::Foreign : StopRequest::Refused;
  }
  if (foreign(event)) return StopRequest::Foreign;
  return SetEvent(event.get()) ? StopRequest::Sent : StopRequest::Refused;
}

}  // namespace quorv::canal
