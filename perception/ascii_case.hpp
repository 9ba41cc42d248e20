#pragma once
// Program names and paths are compared ignoring ASCII letter case only.
#include <string>
#include <string_view>

namespace quorv::substrate {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace quorv::substrate
