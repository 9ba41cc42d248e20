#pragma once
// What the channel server does with each caller and each request, apart from
// the pipe itself: who may do what, the deposits into the shared state, the
// channel status and the channel's events.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "canal/channel_error.hpp"
#include "canal/guard_reply.hpp"
#include "canal/request.hpp"
#include "canal/shared_state.hpp"
#include "guard/event_throttle.hpp"

namespace quorv::guard {

inline constexpr std::string_view kGuardVersionText = "1.0.5";
inline constexpr std::size_t kGesteTextLimit = 512;  // bytes of UTF-8
inline constexpr std::size_t kClipCluesLimit = 3;
inline constexpr std::size_t kPresenceWindowsLimit = canal::kMaxWindowIds;
inline constexpr std::uint64_t kTemoinDaysLimit = canal::kMaxTemoinDays;
inline constexpr std::string_view kReplyTooLongText = "reponse trop longue pour une trame";

// Who is at the other end of a connection. Only the console changes anything.
enum class CallerClass : std::uint8_t { Console, Probe, Unknown };

// How long a Frame asked before the substrate has published for its
// connection waits for that publication: a few ticks.
inline constexpr std::chrono::milliseconds kFreshFrameWait{200};

// How long a caller may hold a pipe instance. The console's visit lasts as
// long as it talks; anyone else gets a bounded visit, so no local program can
// keep the console away by talking slowly: the probe its three exchanges, an
// unknown program one short one.
struct VisitBound {
  std::optional<std::size_t> exchanges;            // requests answered before the pipe closes
  std::optional<std::chrono::milliseconds> total;  // from the connection on
  // The longest the caller may take to send its next request, or to take a
  // reply; none for callers whose whole visit is short.
  std::optional<std::chrono::milliseconds> silence;
};
VisitBound visit_bound(CallerClass caller);

// The console speaks five times a second. One silent for this long (frozen,
// or held in a debugger) has its visit ended, so that the seat it held is
// free again for the probe and for the console itself when it comes back.
inline constexpr std::chrono::milliseconds kConsoleSilence{10000};
// Each silent console watched holds a pipe instance and its thread.
inline constexpr std::uint32_t kWatchedSilentConsoles = 4;

// A console or probe that comes while another's visit lasts is told, in one
// short exchange, that the pipe is busy.
inline constexpr VisitBound kBusyVisit{1, std::chrono::milliseconds(1000)};

struct CallerFacts {
  std::optional<std::uint32_t> pid;
  std::optional<std::string> image_path;
  std::optional<std::string> console_path;  // none when no console lies beside the guard
  std::optional<std::string> own_path;      // the guard's own program file
};

// The console is the program beside the guard; the probe is the guard's own
// program file. Without a console beside the guard nobody is the console.
CallerClass classify_caller(const CallerFacts& facts);

// The reply to one request, after depositing what this caller may deposit.
// Gestes over their limits are Denied; a full list or a broken slot still
// gets Deposited. Only the console and the probe may read the snapshot.
canal::GuardReply answer_request(canal::Request request, CallerClass caller, canal::SharedState& shared);

class ChannelHandler {
 public:
  using Clock = std::chrono::steady_clock;

  ChannelHandler(std::shared_ptr<canal::SharedState> shared, std::shared_ptr<canal::ChannelStatus> status,
                 std::chrono::milliseconds fresh_frame_wait = kFreshFrameWait)
      : shared_(std::move(shared)), status_(std::move(status)), fresh_frame_wait_(fresh_frame_wait) {}

  // The pipe could not be set up or could not take a client.
  void pipe_unavailable(const canal::ChannelError& error, Clock::time_point now);
  // A guard without a console beside it says so once.
  void no_console_found();

  void connection_started(CallerClass caller, Clock::time_point now);
  // The reply text for one request body, or none when the connection must end
  // without a reply (not a request); a reply too long for one frame is a
  // Failed reply with kReplyTooLongText. A
  // snapshot asked before the substrate published for this connection waits
  // for that publication, so a reader never gets the state of an earlier visit.
  std::optional<std::string> reply_to(std::string_view body, CallerClass caller, Clock::time_point now);
  void connection_ended(CallerClass caller);
  // The console's visit reached its silence bound: its seat is free again.
  // True when its pipe is kept open and watched, so that it is said silent,
  // not gone, until it speaks again or its connection ends; false past
  // kWatchedSilentConsoles, when its connection ends now as any other.
  bool console_fell_silent();
  // The silent console spoke again: its pipe is closed so that it links anew,
  // and nothing is said, since it never left.
  void silent_console_spoke();
  // The silent console's connection ended: it is gone.
  void silent_console_left();
  // Posts what the once-a-minute events held back when their minute has ended;
  // the server calls it while it waits.
  void report_held_back(Clock::time_point now);
  // When `report_held_back` will next have something to post; none while
  // nothing is held back, so the server need not wake for it.
  [[nodiscard]] std::optional<Clock::time_point> next_held_back_report() const;

 private:
  std::shared_ptr<canal::SharedState> shared_;
  std::shared_ptr<canal::ChannelStatus> status_;
  std::chrono::milliseconds fresh_frame_wait_;
  std::uint64_t connection_ = 0;  // the current connection's number
  EventThrottle unknown_callers_;
  EventThrottle unavailable_;
  std::string last_unavailable_;  // the error of the last unavailable pipe
};

}  // namespace quorv::guard
