#pragma once
// Names of the keys a distress shortcut may use, and the shortcut's display text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::organs {

inline constexpr std::uint32_t kModAlt = 1;
inline constexpr std::uint32_t kModCtrl = 2;
inline constexpr std::uint32_t kModShift = 4;
inline constexpr std::uint32_t kModWin = 8;

// The French name of a virtual-key code; none for a key a shortcut may not use.
std::optional<std::string_view> key_name(std::uint32_t vk);

// "Ctrl + Alt + Shift + A": modifiers in a fixed order, then the key's name or
// its code in hexadecimal.
std::string distress_combo_label(std::uint32_t modifiers, std::uint32_t vk);

}  // namespace quorv::organs
