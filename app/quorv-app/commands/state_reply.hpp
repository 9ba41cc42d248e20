#pragma once
// The reply of "lire_etat": the guard's last snapshot as the link thread
// stored it, with the link's health under `link`.
#include <nlohmann/json.hpp>

#include "app/quorv-app/link/link.hpp"

namespace quorv::app {

// More than this (strictly) since the last frame, or since the guard's tick last
// moved, and the page shows the link as stale.
inline constexpr auto kStaleAfter = std::chrono::seconds(3);

// `up`, `stale`, `silence_seconds`, `ever`, `reconnects` as of `now`, and
// `unreadable`: what the guard gave instead of its state, or null.
nlohmann::json link_status(Link& link, Link::Clock::time_point now);

// An object snapshot gets `link` (replacing its own); another value comes back
// as it is; no snapshot yet gives an object with `link` alone. The frame time
// is read before the snapshot, each under its own lock.
nlohmann::json state_reply(Link& link, Link::Clock::time_point now);

}  // namespace quorv::app
