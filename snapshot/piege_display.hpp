#pragma once
// How a trap file's path is shown: short under the user's profile folder.
#include <optional>
#include <string>
#include <string_view>

namespace quorv::substrate {

// "%USERPROFILE%\" and the rest of the path when the profile folder is a
// leading part of it, compared component by component ('\' and '/' both
// separate); otherwise the path as it is.
std::string display_piege_path(const std::optional<std::string> &profile, std::string_view path);

}  // namespace quorv::substrate
