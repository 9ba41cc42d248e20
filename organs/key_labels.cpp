/*
 * Turns virtual-key codes into French key names and builds the display text of a shortcut. The
 * label joins the modifiers found in the bit mask with the key's name, or with its code when the
 * key has none.
 */
#include "organs/key_labels.hpp"

#include <array>
#include <cstdio>

namespace quorv::organs {
namespace {

constexpr std::array<std::string_view, 10> kDigits{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr std::array<std::string_view, 26> kLetters{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                                    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
constexpr std::array<std::string_view, 12> kFunctionKeys{"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                         "F7", "F8", "F9", "F10", "F11", "F12"};

}  // namespace

std::optional<std::string_view> key_name(std::uint32_t vk) {
  if (vk >= 0x30 && vk <= 0x39) return kDigits[vk - 0x30];
  if (vk >= 0x41 && vk <= 0x5A) return kLetters[vk - 0x41];
  if (vk >= 0x70 && vk <= 0x7B) return kFunctionKeys[vk - 0x70];
  switch (vk) {
    case 19: return "Pause";
    // The literal is split because c is a hexadecimal digit and would otherwise be taken into the
    // escape before it; the b of the name for 36 needs the same.
    case 27: return "\xC3\x89" "chap";  // Échap
    case 32: return "Espace";
    case 33: return "Page \xE2\x86\x91";  // Page ↑
    case 34: return "Page \xE2\x86\x93";  // Page ↓
    case 35: return "Fin";
    case 36: return "D\xC3\xA9" "but";  // Début
    case 45: return "Inser";
    case 46: return "Suppr";
    default: return std::nullopt;
  }
}

std::string distress_combo_label(std::uint32_t modifiers, std::uint32_t vk) {
  std::string label;
  const auto add = [&](std::string_view part) {
    if (!label.empty()) label += " + ";
    label += part;
  };
  // The order is set here and not by the bit values: a mask of 3 gives Ctrl before Alt, though Alt
  // is the lower bit.
  if (modifiers & kModCtrl) add("Ctrl");
  if (modifiers & kModAlt) add("Alt");
  if (modifiers & kModShift) add("Shift");
  if (modifiers & kModWin) add("Win");
  if (const auto name = key_name(vk)) {
    add(*name);
  } else {
    char hex[16];
    // Two digits at least, eight at most: 7 gives 0x07 and 511 gives 0x1FF.
    std::snprintf(hex, sizeof(hex), "0x%02X", vk);
    add(hex);
  }
  return label;
}

}  // namespace quorv::organs
