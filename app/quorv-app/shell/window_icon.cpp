#include "app/quorv-app/shell/window_icon.hpp"

namespace quorv::app {
namespace {

// A teal ring with a dot in its middle on a clear ground.
constexpr WindowIcon draw_icon() {
  WindowIcon pixels{};
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 0; x < kWindowIconSize; ++x) {
      const int dx = 2 * x - 15, dy = 2 * y - 15;
      const int d2 = dx * dx + dy * dy;
      const bool ring = d2 <= 225 && d2 >= 121;
      const bool dot = d2 <= 25;
      if (!ring && !dot) continue;
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kWindowIconSize + x) * 4)];
      p[0] = 0x2e;
      p[1] = 0xd3;
      p[2] = 0xb7;
      p[3] = 0xff;
    }
  }
  return pixels;
}

constexpr WindowIcon kWindowIcon = draw_icon();

}  // namespace

const WindowIcon& window_icon() { return kWindowIcon; }

}  // namespace quorv::app
