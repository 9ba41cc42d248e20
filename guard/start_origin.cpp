/*
 * Decides whether the parent process can be the service manager by comparing its image path with
 * services.exe in the system folder, with slashes and ASCII case folded.
 */
#include "guard/start_origin.hpp"

#include <algorithm>

namespace quorv::guard {
namespace {

char folded(char c) {
  if (c == '/') return '\\';
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_path_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return folded(x) == folded(y); });
}

}  // namespace

bool may_be_started_as_service(const std::optional<std::string>& parent_image, std::string_view system_folder) {
  if (!parent_image || system_folder.empty()) return true;
  std::string manager(system_folder);
  // A folder given with or without its final separator must yield the same path.
  if (!manager.ends_with('\\') && !manager.ends_with('/')) manager += '\\';
  manager += "services.exe";
  return same_path_ignoring_case(*parent_image, manager);
}

}  // namespace quorv::guard
