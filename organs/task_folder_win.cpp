/*
 * Lists one folder through the Win32 find calls and starts the walk at the system's own task
 * folder.
 */
#include <windows.h>

#include "organs/task_folder.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

// Runs for any handle that is not null. INVALID_HANDLE_VALUE is not null either, so it has to be
// turned away before the pointer takes it.
struct FindCloser {
  void operator()(void* find) const { FindClose(find); }
};

std::filesystem::path task_folder() {
  wchar_t windir[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"WINDIR", windir, MAX_PATH);
  const std::filesystem::path relative = L"System32\\Tasks";
  // Zero means no such variable; a length of MAX_PATH or more is the size needed, with no usable
  // text in the buffer.
  if (length == 0 || length >= MAX_PATH) return relative;
  return std::filesystem::path(std::wstring(windir, length)) / relative;
}

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = (folder / L"*").native();
  const HANDLE raw = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (raw == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::unique_ptr<void, FindCloser> find(raw);
  std::vector<FolderEntry> entries;
  // The opening call has already filled in the first entry, so it is handled before the next is
  // fetched.
  do {
    const std::wstring_view name(found.cFileName);
    // In a do loop, continue goes to the condition, so the search still moves on.
    if (name == L"." || name == L"..") continue;
    // dwReserved0 holds the reparse tag when the entry is a reparse point.
    entries.push_back({sys::narrow(name), folder / name, walks_into(found.dwFileAttributes, found.dwReserved0)});
  } while (FindNextFileW(raw, &found));
  return entries;
}

std::vector<std::string> list_scheduled_tasks() { return list_task_folder(task_folder()); }

}  // namespace quorv::organs
