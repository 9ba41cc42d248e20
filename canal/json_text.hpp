#pragma once
#include <string>
#include <string_view>

namespace quorv::canal {

// Appends `text` as a JSON string the way both sides of the pipe write it:
// `"` and `\` escaped, \b \t \n \f \r by name, other bytes below 0x20 as
// \u00xx (lower-case hex); every other byte, '/' and UTF-8 included, as it is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quorv::canal
