/*
 * Passes data between the commands and the link thread through slots that each have their own
 * lock. Requests leave by a bounded queue; the snapshot, frame time, failure text and tick are
 * read back as copies. A snapshot is stored as text and parsed at its first reading, under the
 * same lock.
 */
#include "app/quorv-app/link/link.hpp"

#include "app/quorv-app/link/snapshot_reading.hpp"

namespace quorv::app {

void link_send(Link& link, canal::Request request) {
  link.outgoing_.locked([&](std::vector<canal::Request>& queue) {
    // At the limit the new request is dropped and those already waiting keep their places.
    if (queue.size() < kOutgoingLimit) queue.push_back(std::move(request));
  });
}

std::optional<std::vector<canal::Request>> Link::take_outgoing() {
  std::vector<canal::Request> taken;
  // The swap takes the whole queue and leaves it empty in one hold of the lock, so no request is
  // taken twice.
  if (!outgoing_.locked([&](std::vector<canal::Request>& queue) { taken.swap(queue); })) return std::nullopt;
  return taken;
}

void Link::set_window(std::shared_ptr<PageWindow> window) {
  window_.locked([&](std::shared_ptr<PageWindow>& slot) { slot = std::move(window); });
}

std::optional<nlohmann::json> Link::state() {
  std::optional<nlohmann::json> copy;
  state_.locked([&](std::optional<StoredSnapshot>& stored) {
    if (!stored) return;
    if (!stored->document) {
      auto document = parse_snapshot(stored->text);
      if (!document) return;
      // The status is written before the document is kept, so later readings copy it without
      // parsing or writing again.
      write_distress_status(*document, stored->distress_failure);
      stored->document = std::move(document);
    }
    copy = stored->document;
  });
  return copy;
}

void Link::store_state(std::string text, std::optional<std::string> distress_failure) {
  state_.locked([&](std::optional<StoredSnapshot>& slot) {
    // The same snapshot keeps the document already parsed from it.
    if (slot && slot->text == text && slot->distress_failure == distress_failure) return;
    // A new text or a new failure discards the parsed document, and the next reading builds it
    // afresh.
    slot = StoredSnapshot{std::move(text), std::move(distress_failure), std::nullopt};
  });
}

std::optional<Link::Clock::time_point> Link::last_frame() {
  std::optional<Clock::time_point> copy;
  last_frame_.locked([&](std::optional<Clock::time_point>& stamp) { copy = stamp; });
  return copy;
}

void Link::stamp_frame(Clock::time_point when) {
  last_frame_.locked([&](std::optional<Clock::time_point>& stamp) { stamp = when; });
}

std::optional<std::string> Link::unreadable() {
  std::optional<std::string> copy;
  unreadable_.locked([&](std::optional<std::string>& reason) { copy = reason; });
  return copy;
}

void Link::note_unreadable(std::optional<std::string> reason) {
  unreadable_.locked([&](std::optional<std::string>& slot) { slot = std::move(reason); });
}

std::optional<Link::TickSeen> Link::tick_seen() {
  std::optional<TickSeen> copy;
  tick_seen_.locked([&](std::optional<TickSeen>& seen) { copy = seen; });
  return copy;
}

void Link::note_tick(std::uint64_t tick, Clock::time_point when) {
  tick_seen_.locked([&](std::optional<TickSeen>& seen) {
    // For ticks 7, 7, 8 the time is set at the first 7 and at the 8; the repeated 7 leaves it
    // alone, so a stalled guard's tick grows old.
    if (!seen || seen->tick != tick) seen = TickSeen{tick, when};
  });
}

void link_send_answer(Link& link, std::uint32_t pid, bool mine, bool remember,
                      std::optional<std::string> mot_de_passe) {
  link_send(link, canal::requests::Answer{pid, mine, remember, std::move(mot_de_passe)});
}

void link_send_verrou(Link& link, std::optional<std::string> ancien, std::optional<std::string> nouveau) {
  link_send(link, canal::requests::Verrou{std::move(ancien), std::move(nouveau)});
}

}  // namespace quorv::app
