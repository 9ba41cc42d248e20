#include "canal/stop_event.hpp"

#include <windows.h>
#include <sddl.h>

#include "sys/utf.hpp"

namespace quorv::canal {

sys::Handle create_stop_event(std::string_view name) {
  const std::wstring wide_name = sys::widen(name);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool have_descriptor = ConvertStringSecurityDescriptorToSecurityDescriptorW(
      sys::widen(kStopEventSddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), have_descriptor ? descriptor : nullptr, FALSE};
  sys::Handle event(CreateEventW(&attributes, TRUE, FALSE, wide_name.c_str()));
  const DWORD error = GetLastError();
  if (have_descriptor) LocalFree(descriptor);
  if (event && error == ERROR_ALREADY_EXISTS) ResetEvent(event.get());
  return event;
}

bool signal_stop_event(std::string_view name) {
  sys::Handle event(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, sys::widen(name).c_str()));
  if (!event) return false;
  return SetEvent(event.get()) != 0;
}

}  // namespace quorv::canal
