#pragma once
// The distress shortcut: modifier bits and a virtual-key code, checked before
// the console asks the system for it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorv::app {

// Alt 1, Ctrl 2, Shift 4, Win 8: the system's own modifier bits.
inline constexpr std::uint32_t kModifierBits = 0xF;

struct DistressCombination {
  std::uint32_t modifiers = 0;
  std::uint32_t vk = 0;
  friend bool operator==(const DistressCombination&, const DistressCombination&) = default;
};

// Ctrl+Alt+Shift+A, held until the guard's snapshot carries another one.
inline constexpr DistressCombination kDefaultDistressCombination{7, 0x41};

inline constexpr std::string_view kErrModifiers = "distress.err_modifiers";
inline constexpr std::string_view kErrKey = "distress.err_key";

// The combination with only the four modifier bits kept, or the catalogue key
// of what is wrong: fewer than two modifiers, or a key the shortcut may not use
// (digits, letters, F1 to F12, Pause, Escape, Space, Page Up/Down, End, Home,
// Insert, Delete).
std::expected<DistressCombination, std::string> distress_key_name(std::uint32_t modifiers, std::uint32_t vk);

}  // namespace quorv::app
