#pragma once
#include "app/quorv-app/link/desktop_facts.hpp"
#include "canal/request.hpp"

namespace quorv::app {

// The tick's presence report: idle time, foreground process, and each process
// with a visible window once, in ascending order. The list is not capped: the
// guard refuses one that is too long.
canal::requests::Presence read_presence(DesktopFacts& desktop);

}  // namespace quorv::app
