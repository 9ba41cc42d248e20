/*
 * Scans the text once with a depth counter and two string flags, so its memory use does not grow
 * with the nesting.
 */
#include "sys/json_nesting.hpp"

namespace quorv::sys {

bool json_nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // The limit itself is allowed: with limit 1, "[[]]" fails at its second bracket.
        if (++depth > limit) return false;
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return true;
}

}  // namespace quorv::sys
