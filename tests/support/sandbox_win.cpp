/*
 * Checks that the profile folder and the user folders under it are where their paths say. Each
 * existing folder is opened, its path with links followed is asked of the system, and the two are
 * compared. The first mismatch ends the check with a message for the test to fail on.
 */
#include <windows.h>

#include <cwctype>
#include <filesystem>

#include "sys/handle.hpp"
#include "sys/utf.hpp"
#include "tests/support/sandbox.hpp"

namespace quorv::testing {
namespace {

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Where the folder really is once every link on its way is followed; Wine
// resolves its links to the home folder there (as Z:\...).
std::optional<std::wstring> final_path(const std::filesystem::path& folder) {
  // Opening a folder takes FILE_FLAG_BACKUP_SEMANTICS; access 0 is enough to ask for its path.
  sys::Handle handle(CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::nullopt;
  wchar_t buffer[2048];
  const DWORD n = GetFinalPathNameByHandleW(handle.get(), buffer, 2048, FILE_NAME_NORMALIZED);
  // A result of 2048 or more is the size needed, not a path that was written.
  if (n == 0 || n >= 2048) return std::nullopt;
  return std::wstring(buffer, n);
}

}  // namespace

std::optional<std::string> unsandboxed_user_folder() {
  wchar_t profile[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  if (n == 0 || n >= MAX_PATH)
    return "USERPROFILE is not set: cannot tell whether the user folders are "
           "sandboxed";
  const std::filesystem::path root(profile);
  for (const wchar_t* name :
       {L"", L"Desktop", L"Documents", L"Downloads", L"Music", L"Pictures", L"Videos", L"Images"}) {
    // The empty name stands for the profile itself; joining it would add a trailing separator and
    // spoil the comparison.
    const std::filesystem::path folder = *name ? root / name : root;
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    const auto real = final_path(folder);
    if (real && lower(*real) == lower(L"\\\\?\\" + folder.wstring())) continue;
    return "the user folder " + sys::narrow(folder.wstring()) + " leads to " +
           (real ? sys::narrow(*real) : std::string("an unknown place")) +
           ", outside the Wine prefix: the guard would plant its traps there. "
           "Run "
           "scripts/wine-session.sh start <build folder> first; it replaces "
           "such links with empty folders.";
  }
  return std::nullopt;
}

}  // namespace quorv::testing
