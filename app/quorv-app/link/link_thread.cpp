#include "app/quorv-app/link/link_thread.hpp"

#include "app/quorv-app/link/presence.hpp"
#include "app/quorv-app/link/snapshot_reading.hpp"
#include "canal/guard_reply.hpp"

namespace quorv::app {

std::optional<canal::GuardReply> LinkThread::exchange(canal::Request request) {
  auto reply = connection_->exchange(std::move(request));
  if (!reply) {
    connection_.reset();
    went_down();
  }
  return reply;
}

// What the guard last answered instead of its state holds only while it
// answers: a guard gone is no longer one whose state cannot be read.
void LinkThread::went_down() {
  link_.up.store(false);
  link_.note_unreadable(std::nullopt);
}

bool LinkThread::report_distress() {
  const std::uint64_t presses = distress_.shared->presses.load();
  if (presses <= distress_.reported_presses) return true;
  // Told only once the guard has answered: a press sent on a connection that
  // breaks, or that the guard answers Busy, goes again on the next. One that
  // reached the guard before its reply was lost counts twice there, within
  // the distress reaction's cooldown, which absorbs it.
  if (!exchange(canal::requests::Distress{})) return false;
  distress_.reported_presses = presses;
  return true;
}

bool LinkThread::report_presence_and_clip() {
  canal::requests::Presence presence = read_presence(desktop_);
  const auto idle_ms = presence.idle_ms;
  const auto foreground = presence.foreground;
  if (!exchange(std::move(presence))) return false;
  auto clip = clip_.step(desktop_, idle_ms, foreground);
  return !clip || exchange(std::move(*clip)).has_value();
}

bool LinkThread::send_queued() {
  auto batch = link_.take_outgoing();
  if (!batch) return true;
  // The guard's verdict on each request shows in later snapshots only. After
  // a failure the rest of the batch is dropped with the connection.
  for (canal::Request& request : *batch)
    if (!exchange(std::move(request))) return false;
  return true;
}

void LinkThread::poll_frame() {
  auto reply = exchange(canal::requests::Frame{});
  if (!reply) return;
  retried_at_once_ = false;
  link_.up.store(true);
  // A reply that cannot carry the state (a snapshot too long for a frame) is
  // no fresh state: the last one ages, and the page says why.
  if (reply->kind != canal::GuardReply::Kind::Frame) {
    link_.note_unreadable(reply->kind == canal::GuardReply::Kind::Failed ? reply->text.value_or("")
                                                                         : canal::debug_text(*reply));
    return;
  }
  link_.note_unreadable(std::nullopt);
  link_.stamp_frame(platform_.now());
  if (reply->text) apply_snapshot(*reply->text);
}

void LinkThread::apply_snapshot(const std::string& text) {
  // A guard whose loop has stopped keeps answering with its last snapshot;
  // that text is not read again.
  if (!last_facts_ || text != last_text_) {
    last_facts_ = read_snapshot_facts(text);
    last_text_ = last_facts_ ? text : std::string();
  }
  if (!last_facts_) return;
  const SnapshotFacts& facts = *last_facts_;
  follow_distress_combination(facts.distress_combination);
  clip_.set_withdrawn(facts.clipboard_withdrawn);
  raise_on_surface(facts.surface_wanted);
  raise_on_questions(facts.questions_pending);
  if (facts.tick) link_.note_tick(*facts.tick, platform_.now());
  link_.store_state(text, distress_.status);
}

void LinkThread::follow_distress_combination(const std::optional<DistressCombination>& wanted) {
  if (!wanted) return;
  // Checked before compared: only the four modifier bits count, so a guard
  // that keeps other bits does not cause a new registration at every snapshot.
  const auto checked = distress_key_name(wanted->modifiers, wanted->vk);
  if (!checked || *checked == distress_.current) return;
  // A refusal changes nothing; the next snapshot tries again.
  (void)platform_.request_distress_combo(distress_, *checked);
}

void LinkThread::raise_on_surface(bool wanted) {
  if (link_.surface.exchange(wanted) == wanted) return;
  link_.with_window(
      [&](PageWindow& window) { window.post_raise(wanted ? WindowRaise::Attention : WindowRaise::AttentionOver); });
}

void LinkThread::raise_on_questions(bool pending) {
  if (!pending) return;
  link_.with_window([](PageWindow& window) {
    if (window.visible() == false) window.post_raise(WindowRaise::Questions);
  });
}

void LinkThread::pace(LinkPlatform::Clock::time_point tick_start) {
  const auto elapsed = platform_.now() - tick_start;
  if (elapsed < kLinkTick) platform_.sleep_for(kLinkTick - elapsed);
}

void LinkThread::tick() {
  const auto tick_start = platform_.now();
  if (!connection_) {
    connection_ = platform_.connect();
    if (!connection_) {
      went_down();
      platform_.sleep_for(kLinkTick);
      return;
    }
    link_.reconnects.fetch_add(1);
  }
  if (!report_distress() || !report_presence_and_clip() || !send_queued()) {
    // What the broken tick did not send is sent by the next one.
    if (!retried_at_once_) {
      retried_at_once_ = true;
      return;
    }
    pace(tick_start);
    return;
  }
  poll_frame();
  pace(tick_start);
}

}  // namespace quorv::app
