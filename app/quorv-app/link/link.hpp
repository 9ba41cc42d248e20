#pragma once
// The console's one way to the guard. Commands queue requests and read the
// last snapshot; only the link thread talks on the pipe. Each lock guards one
// field and none is held together with another.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/quorv-app/link/page_window.hpp"
#include "canal/request.hpp"
#include "canal/slot.hpp"

namespace quorv::app {

// Requests waiting for the link thread; more are dropped while the guard is away.
inline constexpr std::size_t kOutgoingLimit = 64;

class Link {
 public:
  using Clock = std::chrono::steady_clock;

  // The link thread's side: everything queued, in arrival order; none when the
  // queue's lock is broken.
  std::optional<std::vector<canal::Request>> take_outgoing();

  // Stored once by the shell when its window exists.
  void set_window(std::shared_ptr<PageWindow> window);
  // Runs fn(PageWindow&) under the window's lock; skipped without a window or
  // with a broken lock.
  template <class F>
  void with_window(F&& fn) {
    window_.locked([&](std::shared_ptr<PageWindow>& window) {
      if (window) fn(*window);
    });
  }

  // The last snapshot as the link thread amended it; none before the first.
  // Parsed at the first reading after it arrived: the link thread only reads
  // a few members, and nobody asks for the rest while no page is open.
  std::optional<nlohmann::json> state();
  // A snapshot text that parse_snapshot reads, and the shortcut status to
  // write into its `distress` object.
  void store_state(std::string text, std::optional<std::string> distress_failure);

  // The last Frame exchange, whatever the guard answered; none before the
  // first and with a broken lock.
  std::optional<Clock::time_point> last_frame();
  void stamp_frame(Clock::time_point when);

  // What the guard gave at the last Frame exchange instead of its state (a
  // Failed reply's text); none when that exchange brought a Frame, before the
  // first, and from the moment the link goes down.
  std::optional<std::string> unreadable();
  void note_unreadable(std::optional<std::string> reason);

  // The guard's tick as its snapshots showed it, and when it last moved: a
  // guard whose loop has ended may still answer with its last snapshot.
  struct TickSeen {
    std::uint64_t tick = 0;
    Clock::time_point moved_at;
  };
  std::optional<TickSeen> tick_seen();
  // The first tick and every tick unlike the last one restart the watch.
  void note_tick(std::uint64_t tick, Clock::time_point when);

  // Successful connections since start, the first included.
  std::atomic<std::uint64_t> reconnects{0};
  // True after a successful Frame exchange, false after any failure.
  std::atomic<bool> up{false};
  // The snapshot's `surface` flag at the last applied snapshot (link thread only).
  std::atomic<bool> surface{false};

 private:
  friend void link_send(Link& link, canal::Request request);

  canal::Slot<std::vector<canal::Request>> outgoing_;
  canal::Slot<std::shared_ptr<PageWindow>> window_;
  struct StoredSnapshot {
    std::string text;
    std::optional<std::string> distress_failure;
    std::optional<nlohmann::json> document;
  };
  canal::Slot<std::optional<StoredSnapshot>> state_;
  canal::Slot<std::optional<Clock::time_point>> last_frame_;
  canal::Slot<std::optional<std::string>> unreadable_;
  canal::Slot<std::optional<TickSeen>> tick_seen_;
};

// Queues one request for the link thread's next tick: appended when fewer
// than kOutgoingLimit wait; otherwise, or with a broken lock, dropped without a
// word. Never waits for the guard.
void link_send(Link& link, canal::Request request);
// The answer to a pending question, for the command that relays it.
void link_send_answer(Link& link, std::uint32_t pid, bool mine, bool remember, std::optional<std::string> mot_de_passe);
// Setting, changing or removing the exceptions password.
void link_send_verrou(Link& link, std::optional<std::string> ancien, std::optional<std::string> nouveau);

}  // namespace quorv::app
