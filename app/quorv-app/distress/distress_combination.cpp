#include "app/quorv-app/distress/distress_combination.hpp"

#include <algorithm>
#include <bit>

namespace quorv::app {
namespace {

struct KeyRange {
  std::uint32_t first;
  std::uint32_t last;
};

// Keys that no program types by accident with two modifiers held: numeric
// keypad and the Windows keys are left out.
constexpr KeyRange kAcceptedKeys[] = {
    {0x30, 0x39},  // digits
    {0x41, 0x5A},  // letters
    {112, 123},    // F1 to F12
    {19, 19},      // Pause
    {27, 27},      // Escape
    {32, 36},      // Space, Page Up, Page Down, End, Home
    {45, 46},      // Insert, Delete
};

bool accepted_key(std::uint32_t vk) {
  return std::ranges::any_of(kAcceptedKeys, [vk](const KeyRange& r) { return vk >= r.first && vk <= r.last; });
}

}  // namespace

std::expected<DistressCombination, std::string> distress_key_name(std::uint32_t modifiers, std::uint32_t vk) {
  const std::uint32_t kept = modifiers & kModifierBits;
  if (std::popcount(kept) < 2) return std::unexpected(std::string(kErrModifiers));
  if (!accepted_key(vk)) return std::unexpected(std::string(kErrKey));
  return DistressCombination{kept, vk};
}

}  // namespace quorv::app
