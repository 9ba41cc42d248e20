/*
 * Turns dotted version texts into three numbers and orders them: parse_version cuts at the full
 * stops, leading_number reads each piece, and compare_versions reduces the comparison of the
 * triples to 1, 0 or -1.
 */
#include "app/quorv-app/update/version.hpp"

#include <array>
#include <charconv>

namespace quorv::update {
namespace {

std::uint64_t leading_number(std::string_view part) {
  // With no leading digits the range is empty and from_chars reports an error, so "beta" gives 0.
  std::size_t digits = 0;
  while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
  std::uint64_t value = 0;
  // An overflow leaves the value unread, which counts as 0.
  if (std::from_chars(part.data(), part.data() + digits, value).ec != std::errc{}) return 0;
  return value;
}

}  // namespace

VersionTriple parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> numbers{};
  for (std::size_t index = 0; index < numbers.size(); ++index) {
    const std::size_t dot = text.find('.');
    // When no full stop is left, dot is npos and substr takes the whole rest: "2" gives 2, 0, 0.
    numbers[index] = leading_number(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {numbers[0], numbers[1], numbers[2]};
}

int compare_versions(std::string_view a, std::string_view b) {
  const auto order = parse_version(a) <=> parse_version(b);
  return order > 0 ? 1 : order < 0 ? -1 : 0;
}

}  // namespace quorv::update
