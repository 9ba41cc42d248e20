/*
 * Both functions take a Toolhelp snapshot and walk it for entries that match the pid. A snapshot
 * is a picture of one moment, so processes or threads started after it are not seen.
 */
#include "substrate/process_control.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::substrate {

std::optional<std::string> running_image_name(std::uint32_t pid) {
  // Opening it first tells a live process from a stale entry of the list.
  if (sys::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)); !process) return std::nullopt;
  sys::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32W entry{};
  // The size must be set before the first call, which fails without it.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == pid) return sys::narrow(entry.szExeFile);
  }
  return std::nullopt;
}

void resume_all_threads(std::uint32_t pid) {
  sys::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    // A thread snapshot covers the whole system whatever pid it is given, so this test keeps other
    // processes' threads from being resumed.
    if (entry.th32OwnerProcessID != pid) continue;
    sys::Handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
    if (!thread) continue;
    for (int i = 0; i < 64; ++i) {
      const DWORD previous = ResumeThread(thread.get());
      // ResumeThread returns the count from before the call: a thread suspended three times gives
      // 3, 2, then 1, and runs again. Zero means it was not suspended, and -1 is a failure.
      if (previous == static_cast<DWORD>(-1) || previous <= 1) break;
    }
  }
}

}  // namespace quorv::substrate
