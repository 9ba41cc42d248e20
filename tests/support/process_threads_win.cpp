/*
 * Collects thread names by walking a snapshot of the system's threads, keeping those of one
 * process and asking Windows for the description of each.
 */
#include <windows.h>
// tlhelp32.h needs the types of windows.h first.
#include <tlhelp32.h>

#include "sys/utf.hpp"
#include "tests/support/process_threads.hpp"

namespace quorv::testing {

std::set<std::string> thread_names(std::uint32_t pid) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get_description = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  std::set<std::string> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (get_description == nullptr || snapshot == INVALID_HANDLE_VALUE) return names;
  // Thread32First fails unless the structure's size is set beforehand.
  THREADENTRY32 entry{sizeof(entry)};
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // A thread snapshot covers every process, whatever process id it is given.
    if (entry.th32OwnerProcessID != pid) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    // A thread may have ended since the snapshot; it is passed over.
    if (thread == nullptr) continue;
    PWSTR name = nullptr;
    if (SUCCEEDED(get_description(thread, &name)) && name != nullptr) {
      // Unnamed threads give an empty text and are left out; threads sharing a name count once.
      if (*name) names.insert(sys::narrow(name));
      LocalFree(name);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return names;
}

}  // namespace quorv::testing
