/*
 * Compares two paths character by character, case included, taking '/' and '\' as equal.
 */
#include <algorithm>

#include "canal/pipe.hpp"

namespace quorv::canal {

bool same_path(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return (x == '/' ? '\\' : x) == (y == '/' ? '\\' : y); });
}

}  // namespace quorv::canal
