/*
 * Decides what each caller of the channel may do, turns request bodies into reply texts, and
 * records the results in the shared state and the channel status. A caller is classified once from
 * its process facts, and its class is then passed to each call. A request goes from reply_to
 * through answer_request, which handles the reads itself and sends the console's gestures to the
 * Deposit visitor. connection_started has to run before reply_to, because it stores the connection
 * number that a snapshot request waits on. Repeated events pass through two throttles, whose
 * held-back counts come out later through report_held_back.
 */
#include "guard/channel_handler.hpp"

#include <algorithm>

#include "canal/frame.hpp"
#include "canal/inbox_event.hpp"
#include "canal/pipe.hpp"

namespace quorv::guard {
namespace {

using canal::GuardReply;
namespace rq = canal::requests;

// An absent text fits. The size is in bytes, so 256 two-byte characters just reach the limit of
// 512.
bool fits(const std::optional<std::string>& text) { return !text || text->size() <= kGesteTextLimit; }

// A coalesced event says how many occurrences it stands for.
canal::InboxEvent with_count(canal::InboxEvent event, std::uint64_t count) {
  // A count of one is the event itself and gets no note. With a count of 4 and an empty detail,
  // the detail becomes the bare note; a detail already there keeps its text and gets the note in
  // parentheses.
  if (count <= 1) return event;
  const std::string note = std::to_string(count) + " fois depuis le dernier signalement";
  event.message += " (" + note + ")";
  event.detail = event.detail.empty() ? note : event.detail + " (" + note + ")";
  return event;
}

// Checks a geste from the console against its limit and deposits it. A full
// list or a broken slot changes nothing and is still answered Deposited.
struct Deposit {
  canal::SharedState& shared;

  // The overloads take the request by non-const reference so that its strings can be moved out.
  // Each limit is checked before anything moves, so a denied gesture leaves nothing behind.
  GuardReply operator()(rq::Answer& r) {
    if (!fits(r.mot_de_passe)) return GuardReply::denied();
    shared.deposit_answer(canal::AnswerDeposit::from_request(r.pid, r.mine, r.remember, std::move(r.mot_de_passe)));
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::Forget& r) {
    if (r.key.size() > kGesteTextLimit) return GuardReply::denied();
    shared.deposit_forget(std::move(r.key));
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::Excepter& r) {
    if (!fits(r.mot_de_passe)) return GuardReply::denied();
    shared.deposit_exception({r.pid, std::move(r.mot_de_passe)});
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::Verrou& r) {
    // Both texts are checked before either is deposited: one that is too long refuses the whole
    // change.
    if (!fits(r.ancien) || !fits(r.nouveau)) return GuardReply::denied();
    shared.deposit_verrou({std::move(r.ancien), std::move(r.nouveau)});
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::ResponseSetting& r) {
    shared.deposit_response_setting({r.armed, r.enforce});
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::Temoin& r) {
    if (r.jours > kTemoinDaysLimit) return GuardReply::denied();
    shared.deposit_temoin(r.jours);
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::Pieges& r) {
    shared.deposit_pieges(r.actifs);
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::Restore&) {
    shared.request_restore();
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::DistressCombo& r) {
    shared.deposit_distress_combo({r.modifiers, r.vk});
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::Distress&) {
    shared.request_distress();
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::Clip& r) {
    if (r.clues.size() > kClipCluesLimit) return GuardReply::denied();
    shared.deposit_clip({std::move(r.clues), r.owner, r.writes});
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::Presence& r) {
    if (r.windows.size() > kPresenceWindowsLimit) return GuardReply::denied();
    // One request feeds two deposits, which are taken separately: the window list and the idle and
    // foreground report.
    shared.deposit_windows(std::move(r.windows));
    shared.deposit_presence({r.idle_ms, r.foreground});
    return GuardReply::deposited();
  }
  GuardReply operator()(rq::Arret&) {
    shared.request_stop();
    return GuardReply::deposited();
  }
  // Reads are answered before any deposit is considered.
  GuardReply operator()(rq::Frame&) { return GuardReply::denied(); }
  // std::visit needs an overload for each alternative, so the reads have theirs although
  // answer_request returns before reaching them.
  GuardReply operator()(rq::Version&) { return GuardReply::denied(); }
  GuardReply operator()(rq::Ping&) { return GuardReply::denied(); }
};

}  // namespace

VisitBound visit_bound(CallerClass caller) {
  constexpr std::chrono::milliseconds kProbeVisit{5000};
  constexpr std::chrono::milliseconds kUnknownVisit{1000};
  switch (caller) {
    // Only the silence bound is set; the empty exchange count and total leave the visit otherwise
    // unlimited.
    case CallerClass::Console: return {.silence = kConsoleSilence};
    case CallerClass::Probe: return {3, kProbeVisit};  // version, snapshot and the refused write
    case CallerClass::Unknown: return {1, kUnknownVisit};
  }
  // A value outside the enumerators gets the same narrow visit as an unknown caller.
  return {1, kUnknownVisit};
}

// A missing pid or image path is enough for Unknown. The console is compared before the guard's
// own file, so it wins if both paths are the same.
CallerClass classify_caller(const CallerFacts& f) {
  if (!f.pid || !f.image_path) return CallerClass::Unknown;
  if (f.console_path && canal::same_path(*f.image_path, *f.console_path)) return CallerClass::Console;
  if (f.own_path && canal::same_path(*f.image_path, *f.own_path)) return CallerClass::Probe;
  return CallerClass::Unknown;
}

GuardReply answer_request(canal::Request request, CallerClass caller, canal::SharedState& shared) {
  if (std::holds_alternative<rq::Frame>(request)) {
    // The snapshot names the trap files: it is not for unknown programs.
    if (caller == CallerClass::Unknown) return GuardReply::denied();
    return GuardReply::frame(shared.copy_photographie());
  }
  if (std::holds_alternative<rq::Version>(request)) return GuardReply::plain_text(std::string(kGuardVersionText));
  if (std::holds_alternative<rq::Ping>(request)) return GuardReply::deposited();
  // Whatever was not answered above is for the console alone, so a newly added request type is
  // denied to the others by default.
  if (caller != CallerClass::Console) return GuardReply::denied();
  return std::visit(Deposit{shared}, request);
}

void ChannelHandler::pipe_unavailable(const canal::ChannelError& error, Clock::time_point now) {
  // Kept even when the throttle holds the event back, because report_held_back needs a text later.
  // Of several different errors held back, the last one is told.
  last_unavailable_ = error.text();
  if (auto count = unavailable_.occur(now))
    shared_->post_event(with_count(canal::channel_unavailable_event(error.text()), *count));
}

void ChannelHandler::no_console_found() { shared_->post_event(canal::console_missing_event()); }

void ChannelHandler::connection_started(CallerClass caller, Clock::time_point now) {
  if (caller == CallerClass::Probe) shared_->post_event(canal::channel_probe_event());
  if (caller == CallerClass::Unknown) {
    status_->note_unknown_caller();
    if (auto count = unknown_callers_.occur(now))
      shared_->post_event(with_count(canal::unknown_caller_event(), *count));
    return;  // reads no snapshot: the status's connection is the console's or the probe's
  }
  // reply_to waits for a publication made for this number.
  connection_ = status_->note_connection();
  if (caller == CallerClass::Console) status_->note_contact(now);
}

std::optional<std::string> ChannelHandler::reply_to(std::string_view body, CallerClass caller, Clock::time_point now) {
  auto request = canal::parse_request(body);
  if (!request) return std::nullopt;
  if (caller == CallerClass::Console) status_->note_contact(now);
  if (std::holds_alternative<canal::requests::Frame>(*request) && caller != CallerClass::Unknown)
    (void)status_->wait_for_publication(connection_, fresh_frame_wait_);  // late: the last one there is
  // The request is moved from here on, so the check for a snapshot request has to come before.
  std::string text = canal::write_guard_reply(answer_request(std::move(*request), caller, *shared_));
  // Said, not dropped: an ended connection would leave the caller guessing.
  if (text.size() > canal::kMaxFrameBytes)
    return canal::write_guard_reply(GuardReply::failed(std::string(kReplyTooLongText)));
  return text;
}

void ChannelHandler::connection_ended(CallerClass caller) {
  if (caller == CallerClass::Unknown) return;
  status_->note_connection_end();
  shared_->post_event(canal::app_gone_event());
}

// The event is posted in either case. With four consoles already watched, a fifth gets false and
// its status is untouched, so the caller must still call connection_ended.
bool ChannelHandler::console_fell_silent() {
  shared_->post_event(
      canal::console_silent_event(std::chrono::duration_cast<std::chrono::seconds>(kConsoleSilence).count()));
  if (status_->silent_consoles() >= kWatchedSilentConsoles) return false;
  status_->note_console_silent();
  return true;
}

void ChannelHandler::silent_console_spoke() { status_->note_silent_console_spoke(); }

// Does not end the current connection in the status: the seat was given up when the console fell
// silent and may now belong to another caller.
void ChannelHandler::silent_console_left() {
  status_->note_silent_console_left();
  shared_->post_event(canal::app_gone_event());
}

void ChannelHandler::report_held_back(Clock::time_point now) {
  if (auto count = unknown_callers_.flush(now)) shared_->post_event(with_count(canal::unknown_caller_event(), *count));
  if (auto count = unavailable_.flush(now))
    shared_->post_event(with_count(canal::channel_unavailable_event(last_unavailable_), *count));
}

std::optional<ChannelHandler::Clock::time_point> ChannelHandler::next_held_back_report() const {
  const auto callers = unknown_callers_.flush_due();
  const auto unavailable = unavailable_.flush_due();
  if (callers && unavailable) return std::min(*callers, *unavailable);
  // At most one of the two is set here; if neither is, the result is empty.
  return callers ? callers : unavailable;
}

}  // namespace quorv::guard
