#pragma once
// The application's 16 by 16 icon in RGBA, for its window and its tray icon.
#include <array>
#include <cstdint>

namespace quorv::app {

inline constexpr int kWindowIconSize = 16;
using WindowIcon = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;

const WindowIcon& window_icon();

}  // namespace quorv::app
