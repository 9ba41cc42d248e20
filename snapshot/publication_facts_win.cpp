/*
 * Collects the clocks and the profile folder that one publication works from. The console user's
 * profile is preferred, and the process's own USERPROFILE stands in when no console user is known.
 */
#include <windows.h>

#include <chrono>

#include "organs/console_user.hpp"
#include "snapshot/snapshot_gathering.hpp"
#include "sys/utf.hpp"

namespace quorv::substrate {
namespace {

std::optional<std::string> own_user_profile() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", buffer, MAX_PATH);
  // On success n is the length without the terminator; when the buffer is too small it is the size
  // needed, so the buffer must not be read then.
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return sys::narrow(std::wstring_view(buffer, n));
}

}  // namespace

PublicationFacts publication_facts_now() {
  PublicationFacts facts;
  facts.now = std::chrono::steady_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // A system clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
  facts.now_ms = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  if (const auto user = organs::console_user_cached()) {
    facts.user_profile_resolved = true;
    const std::u8string profile = user->profile.u8string();
    facts.profile_folder = std::string(profile.begin(), profile.end());
  } else {
    facts.profile_folder = own_user_profile();
  }
  return facts;
}

}  // namespace quorv::substrate
