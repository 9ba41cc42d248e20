#pragma once
// The console's own folder in the user's local application data, and the
// profile folder, inside it, of the Edge window that shows its page. The guard
// knows that window's processes by this profile.
#include <string_view>

namespace quorv::sys {

inline constexpr std::string_view kConsoleDataFolder = "com.quorvane.console";
inline constexpr std::string_view kConsoleBrowserProfile = "EdgeProfile";

}  // namespace quorv::sys
