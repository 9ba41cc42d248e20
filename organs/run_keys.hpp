#pragma once
// The values of the Run and RunOnce keys, machine-wide and the console user's:
// each program named there starts at every logon.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorv::organs {

inline constexpr std::size_t kMostRunValues = 1001;  // per key

// "machine\<name>" for the machine's keys, "session\<name>" for the user's:
// value names only, empty names left out, at most 1001 a key. The user's keys
// are read under HKEY_USERS by `user_sid`, or under the guard's own
// HKEY_CURRENT_USER when no user is known. A key that cannot be opened gives
// nothing.
std::vector<std::string> run_key_values(const std::optional<std::string>& user_sid);

}  // namespace quorv::organs
