/*
 * Passes console requests, events and snapshots from one thread to another through locked slots,
 * and records the state of the console's connection. A deposit appends to a list, replaces the
 * pending value or raises a flag, and the matching take empties the slot. The snapshot differs: it
 * is copied out and stays in place. ChannelStatus works apart from the slots, and its publication
 * wait pairs a connection's number with a snapshot made after it.
 */
#include "canal/shared_state.hpp"

#include <algorithm>

namespace quorv::canal {
namespace {

template <class T>
bool append_bounded(Slot<std::vector<T>>& slot, T item, std::size_t bound) {
  // Slot::locked returns true whenever the work ran, even if the list was full, so the outcome
  // needs a flag of its own. On a broken slot the work does not run and the flag stays false.
  bool kept = false;
  slot.locked([&](std::vector<T>& list) {
    if (list.size() >= bound) return;
    list.push_back(std::move(item));
    kept = true;
  });
  return kept;
}

}  // namespace

AnswerDeposit AnswerDeposit::from_request(std::uint32_t pid, bool mine, bool remember,
                                          std::optional<std::string> password) {
  AnswerDeposit d;
  d.pid = pid;
  d.not_mine = !mine;
  d.remember = mine && remember;
  if (d.remember) d.mot_de_passe = std::move(password);
  return d;
}

template <class T>
bool SharedState::replace(Slot<std::optional<T>>& slot, T value) {
  // False here means only that the slot is broken. A pending value not yet taken is overwritten.
  return slot.locked([&](std::optional<T>& pending) { pending = std::move(value); });
}

bool SharedState::raise(Slot<bool>& flag) {
  return flag.locked([](bool& set) { set = true; });
}

void SharedState::publish_photographie(std::string text) { replace(photographie_, std::move(text)); }

std::optional<std::string> SharedState::copy_photographie() {
  // Stays empty before the first publication, and also when the slot is broken.
  std::optional<std::string> out;
  photographie_.locked([&](const std::optional<std::string>& text) { out = text; });
  return out;
}

bool SharedState::deposit_answer(AnswerDeposit answer) {
  return append_bounded(answers_, std::move(answer), kMaxPendingAnswers);
}
std::vector<AnswerDeposit> SharedState::take_answers() { return answers_.take(); }

bool SharedState::deposit_forget(std::string consent_key) {
  // No bound applies here: the list grows until the next take.
  return forget_.locked([&](std::vector<std::string>& list) { list.push_back(std::move(consent_key)); });
}
std::vector<std::string> SharedState::take_forget() { return forget_.take(); }

bool SharedState::deposit_exception(ExceptionDeposit exception) {
  bool kept = false;
  exceptions_.locked([&](std::vector<ExceptionDeposit>& list) {
    if (list.size() >= kMaxPendingExceptions) return;
    // Checked under the same lock as the push, so two deposits for one pid cannot both pass. After
    // a take, the pid can be deposited again.
    if (std::ranges::any_of(list, [&](const ExceptionDeposit& e) { return e.pid == exception.pid; })) return;
    list.push_back(std::move(exception));
    kept = true;
  });
  return kept;
}
std::vector<ExceptionDeposit> SharedState::take_exceptions() { return exceptions_.take(); }

bool SharedState::deposit_clip(ClipReport clip) { return append_bounded(clips_, std::move(clip), kMaxPendingClips); }
std::vector<ClipReport> SharedState::take_clips() { return clips_.take(); }

bool SharedState::deposit_presence(PresenceReport presence) { return replace(presence_, std::move(presence)); }
std::optional<PresenceReport> SharedState::take_presence() { return presence_.take(); }

bool SharedState::deposit_windows(std::vector<std::uint32_t> pids) {
  // Checked before the slot is touched, so a refused list leaves the pending one in place.
  if (pids.size() > kMaxWindowIds) return false;
  return replace(windows_, std::move(pids));
}
std::optional<std::vector<std::uint32_t>> SharedState::take_windows() { return windows_.take(); }

bool SharedState::post_event(InboxEvent event) { return append_bounded(inbox_, std::move(event), kMaxInboxEvents); }
std::vector<InboxEvent> SharedState::drain_inbox() { return inbox_.take(); }

bool SharedState::deposit_verrou(VerrouRequest request) { return replace(verrou_, std::move(request)); }
std::optional<VerrouRequest> SharedState::take_verrou() { return verrou_.take(); }

bool SharedState::deposit_distress_combo(DistressCombo combo) { return replace(distress_combo_, combo); }
std::optional<DistressCombo> SharedState::take_distress_combo() { return distress_combo_.take(); }

bool SharedState::deposit_temoin(std::uint64_t days) {
  if (days > kMaxTemoinDays) return false;
  return replace(temoin_, days);
}
std::optional<std::uint64_t> SharedState::take_temoin() { return temoin_.take(); }

bool SharedState::deposit_response_setting(ResponseSetting setting) { return replace(response_setting_, setting); }
std::optional<ResponseSetting> SharedState::take_response_setting() { return response_setting_.take(); }

bool SharedState::deposit_pieges(bool on) { return replace(pieges_, on); }
std::optional<bool> SharedState::take_pieges() { return pieges_.take(); }

bool SharedState::request_restore() { return raise(restore_); }
bool SharedState::take_restore() { return restore_.take(); }
bool SharedState::request_distress() { return raise(distress_); }
bool SharedState::take_distress() { return distress_.take(); }
bool SharedState::request_stop() { return raise(stop_); }
bool SharedState::take_stop() { return stop_.take(); }

std::uint64_t ChannelStatus::note_connection() {
  // fetch_add returns the count before the addition, so the first connection gets 1. The count
  // rises before new_connection_ is set; in the other order, a reader could take the flag and
  // still read a count without this connection.
  const std::uint64_t number = connection_count_.fetch_add(1) + 1;
  connected_.store(true);
  new_connection_.store(true);
  return number;
}

void ChannelStatus::note_publication(std::uint64_t connections) {
  {
    std::lock_guard lock(publication_mutex_);
    // published_for_ only rises: after a publication for 5, one for 3 or for 5 changes nothing and
    // wakes no one.
    if (connections <= published_for_) return;
    published_for_ = connections;
  }
  publication_made_.notify_all();
}

bool ChannelStatus::wait_for_publication(std::uint64_t number, std::chrono::milliseconds limit) {
  std::unique_lock lock(publication_mutex_);
  // A snapshot made after connection 5 also serves a waiter for 4, hence >=. The condition is
  // tested before sleeping, so a publication that came first is not missed.
  return publication_made_.wait_for(lock, limit, [&] { return published_for_ >= number; });
}

void ChannelStatus::note_contact(Clock::time_point now) {
  std::lock_guard lock(contact_mutex_);
  last_contact_ = now;
}

void ChannelStatus::note_connection_end() {
  if (connected_.exchange(false)) console_departs_.fetch_add(1);
}

void ChannelStatus::note_console_silent() {
  // No departure is counted yet; that waits for note_silent_console_left. While connected_ stays
  // false, note_connection_end counts nothing either.
  connected_.store(false);
  silent_consoles_.fetch_add(1);
}

// Each call must answer one earlier note_console_silent, as the count is unsigned and would wrap
// below zero. connected_ stays as it is until note_connection sets it.
void ChannelStatus::note_silent_console_spoke() { silent_consoles_.fetch_sub(1); }

void ChannelStatus::note_silent_console_left() {
  silent_consoles_.fetch_sub(1);
  console_departs_.fetch_add(1);
}

std::optional<ChannelStatus::Clock::time_point> ChannelStatus::last_contact() const {
  std::lock_guard lock(contact_mutex_);
  return last_contact_;
}

bool ChannelStatus::recently_in_contact(Clock::time_point now) const {
  const auto contact = last_contact();
  return contact.has_value() && now - *contact < kRecentContact;
}

}  // namespace quorv::canal
