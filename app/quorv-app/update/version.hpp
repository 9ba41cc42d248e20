#pragma once
// Dotted version numbers of the console and of the versions the server offers.
#include <cstdint>
#include <string_view>

namespace quorv::update {

// The running console's own version.
inline constexpr std::string_view INSTALLED_VERSION = "1.0.5";

struct VersionTriple {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

// The leading digits of the first three dot-separated parts; a missing part, a
// part without leading digits or one beyond 64 bits counts as 0. Never fails.
VersionTriple parse_version(std::string_view text);

// 1 when a is higher, 0 when equal, -1 when lower.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace quorv::update
