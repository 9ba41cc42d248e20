#pragma once
#include <string>
#include <string_view>

namespace quorv::sys {

// The full Unicode lower-case mapping of UTF-8 text (so "İ" becomes "i̇", two
// code points). Pure ASCII takes the fast A-Z path. Malformed UTF-8 becomes U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace quorv::sys
