/*
 * Looks this process up in a snapshot of the running processes to find its parent, and asks for
 * the system folder; a failed call here gives an empty result.
 */
#include <windows.h>
// tlhelp32.h needs the types of windows.h first.
#include <tlhelp32.h>

#include "canal/pipe.hpp"
#include "guard/start_origin.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::guard {

std::optional<std::string> parent_process_image() {
  const sys::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  const DWORD own = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID == own) return canal::peer_image_path(entry.th32ParentProcessID);
  return std::nullopt;
}

std::string system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  // When the buffer is too small the call returns the size it needs, not a length written, so the
  // buffer must not be read.
  if (length == 0 || length >= MAX_PATH) return {};
  return sys::narrow(std::wstring_view(buffer, length));
}

}  // namespace quorv::guard
