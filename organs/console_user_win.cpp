/*
 * Finds the console user's profile folder in two steps: the session's token gives a SID, and the
 * SID names the registry key that holds the profile path. A failure in either step ends the
 * reading with none. The folder functions go through one cache shared by the process and turn to
 * environment variables when it holds no user.
 */
#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <vector>

#include "organs/console_user.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

std::optional<std::string> console_session_sid() {
  const DWORD session = WTSGetActiveConsoleSessionId();
  // This value means that no session is attached to the console.
  if (session == 0xFFFFFFFF) return std::nullopt;
  HANDLE raw_token = nullptr;
  // Windows grants this token only to a caller with the system account's privilege, so under an
  // ordinary account the reading ends here.
  if (!WTSQueryUserToken(session, &raw_token)) return std::nullopt;
  sys::Handle token(raw_token);
  DWORD size = 0;
  // This call is expected to fail: with no buffer it only reports the size needed.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  // The SID pointer read below points into this buffer, which must therefore live until the SID
  // has been converted.
  std::vector<std::uint8_t> buffer(size, 0);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::nullopt;
  std::string sid = sys::narrow(text);
  LocalFree(text);
  return sid;
}

std::optional<std::wstring> profile_image_path(const std::string& sid) {
  const std::wstring key_path = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sys::widen(sid);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD size = 0;
  if (RegQueryValueExW(key, L"ProfileImagePath", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    RegCloseKey(key);
    return std::nullopt;
  }
  // `size` counts bytes. The extra element leaves a terminator and also covers an odd size: 7
  // bytes give 3 + 1 elements, room for 8 bytes.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  const LSTATUS read =
      RegQueryValueExW(key, L"ProfileImagePath", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) return std::nullopt;
  // Registry strings may be stored with or without a terminator, so the text is cut at the first
  // null, if there is one.
  std::wstring value(data.data(), size / sizeof(wchar_t));
  if (const auto nul = value.find(L'\0'); nul != std::wstring::npos) value.resize(nul);
  if (value.empty()) return std::nullopt;
  return value;
}

std::wstring expand(const std::wstring& value) {
  wchar_t buffer[1024];
  const DWORD count = ExpandEnvironmentStringsW(value.c_str(), buffer, 1024);
  // The count includes the terminator: "C:\Users\ana" has 12 characters and gives 13. A count
  // above 1024 is the size needed, and 0 is a failure.
  if (count >= 1 && count <= 1024) return std::wstring(buffer, count - 1);
  return value;  // the expansion failed or does not fit
}

}  // namespace

std::optional<std::filesystem::path> environment_folder(const wchar_t* variable) {
  const wchar_t* value = _wgetenv(variable);
  if (value == nullptr || value[0] == 0) return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<ConsoleUser> read_console_user_profile() {
  const auto sid = console_session_sid();
  if (!sid) return std::nullopt;
  const auto value = profile_image_path(*sid);
  if (!value) return std::nullopt;
  return ConsoleUser{*sid, std::filesystem::path(expand(*value))};
}

std::optional<ConsoleUser> console_user_cached() {
  // Built once, at the first call, even when several threads arrive together.
  static ConsoleUserCache cache(read_console_user_profile, ConsoleUserCache::Clock::now);
  return cache.get();
}

std::optional<std::filesystem::path> console_roaming_folder() {
  if (const auto user = console_user_cached()) return user->profile / "AppData" / "Roaming";
  return environment_folder(L"APPDATA");
}

std::optional<std::filesystem::path> console_local_folder() {
  if (const auto user = console_user_cached()) return user->profile / "AppData" / "Local";
  return environment_folder(L"LOCALAPPDATA");
}

}  // namespace quorv::organs
