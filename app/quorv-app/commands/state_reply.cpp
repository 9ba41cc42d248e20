#include "app/quorv-app/commands/state_reply.hpp"

#include <algorithm>

namespace quorv::app {

namespace {

// A clock that reads earlier than the stamp counts as no time at all.
Link::Clock::duration since(Link::Clock::time_point then, Link::Clock::time_point now) {
  return now > then ? now - then : Link::Clock::duration::zero();
}

}  // namespace

nlohmann::json link_status(Link& link, Link::Clock::time_point now) {
  nlohmann::json status = nlohmann::json::object();
  status["up"] = link.up.load();
  status["reconnects"] = link.reconnects.load();
  const auto unreadable = link.unreadable();
  status["unreadable"] = unreadable ? nlohmann::json(*unreadable) : nlohmann::json(nullptr);
  if (const auto last = link.last_frame()) {
    // The guard is silent from its last frame or from the last move of its
    // tick, whichever is older: a loop that has ended answers no new tick.
    auto silence = since(*last, now);
    if (const auto tick = link.tick_seen()) silence = std::max(silence, since(tick->moved_at, now));
    status["stale"] = silence > kStaleAfter;
    status["silence_seconds"] = std::chrono::duration_cast<std::chrono::seconds>(silence).count();
    status["ever"] = true;
  } else {
    status["stale"] = true;
    status["silence_seconds"] = nullptr;
    status["ever"] = false;
  }
  return status;
}

nlohmann::json state_reply(Link& link, Link::Clock::time_point now) {
  nlohmann::json status = link_status(link, now);
  std::optional<nlohmann::json> snapshot = link.state();
  if (!snapshot) return nlohmann::json{{"link", std::move(status)}};
  if (snapshot->is_object()) (*snapshot)["link"] = std::move(status);
  return std::move(*snapshot);
}

}  // namespace quorv::app
