#include "organs/trap_list.hpp"

namespace quorv::organs {

std::map<std::string, std::string> parse_trap_list(std::string_view text) {
  std::map<std::string, std::string> traps;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto tab = line.find('\t');
    if (tab != 64 || line.size() == 65) continue;
    traps.emplace(std::string(line.substr(65)), std::string(line.substr(0, 64)));
  }
  return traps;
}

}  // namespace quorv::organs
