#pragma once
// The trap list "pieges.txt": one line per planted trap file, its SHA-256 at
// writing time, a tab and its full path.
#include <map>
#include <string>
#include <string_view>

namespace quorv::organs {

// Path -> digest (64 lower-case hex digits). Malformed lines are skipped.
std::map<std::string, std::string> parse_trap_list(std::string_view text);

}  // namespace quorv::organs
