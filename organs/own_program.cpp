#include <algorithm>

#include "organs/process_table.hpp"

namespace quorv::organs {

bool is_own_program(const std::vector<std::string>& own_programs, std::string_view process_name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::any_of(own_programs, [&](const std::string& own) {
    return std::ranges::equal(own, process_name, [&](char a, char b) { return lower(a) == lower(b); });
  });
}

}  // namespace quorv::organs
