/*
 * Walks a Toolhelp snapshot of the system's processes and turns each entry into a process id and a
 * narrowed executable name.
 */
#include <windows.h>

#include <tlhelp32.h>

#include "app/quorv-app/shell/process_list.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::app {

std::vector<ProgramEntry> running_processes() {
  std::vector<ProgramEntry> entries;
  HANDLE raw = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (raw == INVALID_HANDLE_VALUE) return entries;
  const sys::Handle snapshot(raw);
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize already holds the structure's size, and the list would
  // then come back empty.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(raw, &entry); more; more = Process32NextW(raw, &entry)) {
    const std::wstring_view name(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
    entries.push_back({entry.th32ProcessID, sys::narrow(name)});
  }
  return entries;
}

}  // namespace quorv::app
