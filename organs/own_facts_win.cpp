/*
 * Reads the elevation of a given process's token and the integrity level of the current one. A
 * Windows call that fails gives Unknown or none, not an error.
 */
#include <windows.h>

#include <vector>

#include "organs/own_facts.hpp"
#include "sys/handle.hpp"

namespace quorv::organs {

TokenElevation token_elevation(void* process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return TokenElevation::Unknown;
  sys::Handle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  // The leading :: picks the Windows information class over this namespace's type of the same
  // name.
  if (!GetTokenInformation(token.get(), ::TokenElevation, &elevation, sizeof(elevation), &size))
    return TokenElevation::Unknown;
  return elevation.TokenIsElevated != 0 ? TokenElevation::Elevated : TokenElevation::Standard;
}

std::optional<std::uint32_t> integrity_level() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  sys::Handle token(raw);
  DWORD size = 0;
  // The label's length varies, so this first call passes no buffer and only learns the size.
  GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> buffer(size, 0);
  if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) return std::nullopt;
  // The SID lies inside buffer, which must outlive each use of it.
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
  if (sid == nullptr || *GetSidSubAuthorityCount(sid) == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1));
}

}  // namespace quorv::organs
