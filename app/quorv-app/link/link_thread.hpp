#pragma once
// The link thread "quorv-canal-console": five times a second it tells the
// guard what only the user's desktop shows, delivers the queued requests,
// fetches the guard's snapshot and applies it.
#include <chrono>
#include <memory>
#include <optional>

#include "app/quorv-app/distress/distress_listener.hpp"
#include "app/quorv-app/link/clip_watch.hpp"
#include "app/quorv-app/link/desktop_facts.hpp"
#include "app/quorv-app/link/link.hpp"
#include "app/quorv-app/link/link_platform.hpp"
#include "app/quorv-app/link/snapshot_reading.hpp"

namespace quorv::app {

// The tick period, and the pause after a failed connection attempt.
inline constexpr std::chrono::milliseconds kLinkTick{200};

class LinkThread {
 public:
  // Nothing is sent before the distress listener has reported its start.
  LinkThread(Link& link, LinkPlatform& platform, DesktopFacts& desktop, DistressListener distress)
      : link_(link), platform_(platform), desktop_(desktop), distress_(std::move(distress)) {}

  // One tick, its closing pause included: connect when needed, then on the
  // wire in this order Distress (after presses), Presence, Clip (for a
  // suspicious change), the queued requests, Frame.
  void tick();

  [[nodiscard]] const DistressListener& distress() const { return distress_; }

 private:
  std::optional<canal::GuardReply> exchange(canal::Request request);
  void went_down();
  bool report_distress();
  bool report_presence_and_clip();
  bool send_queued();
  void poll_frame();
  void apply_snapshot(const std::string& text);
  void follow_distress_combination(const std::optional<DistressCombination>& wanted);
  void raise_on_surface(bool wanted);
  void raise_on_questions(bool pending);
  void pace(LinkPlatform::Clock::time_point tick_start);

  Link& link_;
  LinkPlatform& platform_;
  DesktopFacts& desktop_;
  DistressListener distress_;
  ClipWatch clip_;
  std::unique_ptr<GuardConnection> connection_;
  // The last readable snapshot text and what it says.
  std::string last_text_;
  std::optional<SnapshotFacts> last_facts_;
  // A failed exchange is retried once at once; a second failure in a row
  // waits for the next tick, so a server that drops every connection cannot
  // make the link spin.
  bool retried_at_once_ = false;
};

// Body of the link thread: computes the pipe name, starts the distress
// listener, then ticks for the life of the console.
[[noreturn]] void link_loop(std::shared_ptr<Link> link);

// Starts "quorv-canal-console" on link_loop; the error is the console's
// start-up message "le fil du canal doit demarrer".
std::expected<void, std::string> start_link_thread(std::shared_ptr<Link> link);

}  // namespace quorv::app
