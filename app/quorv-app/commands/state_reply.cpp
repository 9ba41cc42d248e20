#include "app/quorv-app/commands/state_reply.hpp"

namespace quorv::app {

nlohmann::json link_status(Link& link, Link::Clock::time_point now) {
  nlohmann::json status = nlohmann::json::object();
  status["up"] = link.up.load();
  status["reconnects"] = link.reconnects.load();
  if (const auto last = link.last_frame()) {
    // A clock that reads earlier than the stamp counts as no time at all.
    const auto elapsed = now > *last ? now - *last : Link::Clock::duration::zero();
    status["stale"] = elapsed > kStaleAfter;
    status["silence_seconds"] = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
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
