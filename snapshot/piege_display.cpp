#include "snapshot/piege_display.hpp"

namespace quorv::substrate {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The next component starting at `at` (separators before it skipped); `at`
// moves past it.
std::string_view next_component(std::string_view text, std::size_t &at) {
  while (at < text.size() && is_separator(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !is_separator(text[at])) ++at;
  return text.substr(start, at - start);
}

}  // namespace

std::string display_piege_path(const std::optional<std::string> &profile, std::string_view path) {
  if (!profile || profile->empty() || path.empty()) return std::string(path);
  const std::string_view folder = *profile;
  // A rooted folder only matches a rooted path, and the other way round.
  if (is_separator(folder.front()) != is_separator(path.front())) return std::string(path);
  std::size_t in_folder = 0;
  std::size_t in_path = 0;
  for (;;) {
    const std::string_view wanted = next_component(folder, in_folder);
    if (wanted.empty()) break;
    if (next_component(path, in_path) != wanted) return std::string(path);
  }
  while (in_path < path.size() && is_separator(path[in_path])) ++in_path;
  return "%USERPROFILE%\\" + std::string(path.substr(in_path));
}

}  // namespace quorv::substrate
