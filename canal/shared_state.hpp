#pragma once
// The memory shared by the channel thread and the substrate thread: one
// mailbox per kind of console gesture, the latest snapshot and the event
// inbox. Each slot has its own lock; no code path holds two. Bounded lists
// drop what exceeds their bound instead of blocking or failing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "canal/inbox_event.hpp"
#include "canal/slot.hpp"

namespace quorv::canal {

struct AnswerDeposit {
  std::uint32_t pid = 0;
  bool not_mine = false;
  bool remember = false;
  std::optional<std::string> mot_de_passe;  // kept only when remember is true

  // The console says whether the program is the user's and whether to remember
  // that; only a remembered "mine" keeps the password.
  static AnswerDeposit from_request(std::uint32_t pid, bool mine, bool remember, std::optional<std::string> password);
  friend bool operator==(const AnswerDeposit&, const AnswerDeposit&) = default;
};

struct ExceptionDeposit {
  std::uint32_t pid = 0;
  std::optional<std::string> mot_de_passe;
  friend bool operator==(const ExceptionDeposit&, const ExceptionDeposit&) = default;
};

struct ClipReport {
  std::vector<std::uint8_t> clues;  // 0 user away, 1 foreground is not the owner, 2 owner changed within 12 ticks
  std::optional<std::uint32_t> owner;
  std::uint32_t writes = 0;
  friend bool operator==(const ClipReport&, const ClipReport&) = default;
};

struct PresenceReport {
  std::optional<std::uint64_t> idle_ms;
  std::optional<std::uint32_t> foreground;
  friend bool operator==(const PresenceReport&, const PresenceReport&) = default;
};

struct VerrouRequest {
  std::optional<std::string> ancien;
  std::optional<std::string> nouveau;  // absent to remove the lock
  friend bool operator==(const VerrouRequest&, const VerrouRequest&) = default;
};

struct DistressCombo {
  std::uint32_t modifiers = 0;
  std::uint32_t vk = 0;
  friend bool operator==(const DistressCombo&, const DistressCombo&) = default;
};

struct ResponseSetting {
  bool armed = false;
  bool enforce = false;
  friend bool operator==(const ResponseSetting&, const ResponseSetting&) = default;
};

inline constexpr std::size_t kMaxPendingAnswers = 64;
inline constexpr std::size_t kMaxPendingExceptions = 64;
inline constexpr std::size_t kMaxPendingClips = 64;
inline constexpr std::size_t kMaxInboxEvents = 64;
inline constexpr std::size_t kMaxWindowIds = 200;
inline constexpr std::uint64_t kMaxTemoinDays = 30;

// Deposits return whether the item was kept; a dropped item is not an error
// (the console still gets its usual acknowledgement).
class SharedState {
 public:
  // The snapshot, published by the substrate and copied for each Frame request.
  void publish_photographie(std::string text);
  std::optional<std::string> copy_photographie();

  bool deposit_answer(AnswerDeposit answer);
  std::vector<AnswerDeposit> take_answers();

  bool deposit_forget(std::string consent_key);
  std::vector<std::string> take_forget();

  // At most one pending exception per process id; the first one stays.
  bool deposit_exception(ExceptionDeposit exception);
  std::vector<ExceptionDeposit> take_exceptions();

  bool deposit_clip(ClipReport clip);
  std::vector<ClipReport> take_clips();

  bool deposit_presence(PresenceReport presence);
  std::optional<PresenceReport> take_presence();

  // Refused beyond 200 ids; otherwise replaces the pending list.
  bool deposit_windows(std::vector<std::uint32_t> pids);
  std::optional<std::vector<std::uint32_t>> take_windows();

  bool post_event(InboxEvent event);
  std::vector<InboxEvent> drain_inbox();

  bool deposit_verrou(VerrouRequest request);
  std::optional<VerrouRequest> take_verrou();

  bool deposit_distress_combo(DistressCombo combo);
  std::optional<DistressCombo> take_distress_combo();

  // Refused beyond 30 days.
  bool deposit_temoin(std::uint64_t days);
  std::optional<std::uint64_t> take_temoin();

  bool deposit_response_setting(ResponseSetting setting);
  std::optional<ResponseSetting> take_response_setting();

  bool deposit_pieges(bool on);
  std::optional<bool> take_pieges();

  // Flags: setting one twice before the substrate looks counts once.
  bool request_restore();
  bool take_restore();
  bool request_distress();
  bool take_distress();
  bool request_stop();
  bool take_stop();

 private:
  template <class T>
  static bool replace(Slot<std::optional<T>>& slot, T value);
  static bool raise(Slot<bool>& flag);

  Slot<std::optional<std::string>> photographie_;
  Slot<std::vector<AnswerDeposit>> answers_;
  Slot<std::vector<std::string>> forget_;
  Slot<std::vector<ExceptionDeposit>> exceptions_;
  Slot<std::vector<ClipReport>> clips_;
  Slot<std::optional<PresenceReport>> presence_;
  Slot<std::optional<std::vector<std::uint32_t>>> windows_;
  Slot<std::vector<InboxEvent>> inbox_;
  Slot<std::optional<VerrouRequest>> verrou_;
  Slot<std::optional<DistressCombo>> distress_combo_;
  Slot<std::optional<std::uint64_t>> temoin_;
  Slot<std::optional<ResponseSetting>> response_setting_;
  Slot<std::optional<bool>> pieges_;
  Slot<bool> restore_;
  Slot<bool> distress_;
  Slot<bool> stop_;
};

// What the channel knows of the console's connection. The flags are plain
// atomics; the last contact has a lock of its own because it is wider than a word.
class ChannelStatus {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRecentContact = std::chrono::seconds(5);

  // An accepted connection, whatever the caller; returns its number, counted from 1.
  std::uint64_t note_connection();
  // The console spoke (a connection or a request read).
  void note_contact(Clock::time_point now);
  // A connection ended; counts a departure when one was open.
  void note_connection_end();
  // The console's visit ended for its silence while its pipe stays open: no
  // one reads through the seat, and nobody has left.
  void note_console_silent();
  // That silent console spoke again (and links anew), or its pipe closed: it left.
  void note_silent_console_spoke();
  void note_silent_console_left();
  void note_unknown_caller() { unknown_caller_.store(true); }

  [[nodiscard]] std::optional<Clock::time_point> last_contact() const;
  [[nodiscard]] bool recently_in_contact(Clock::time_point now) const;
  [[nodiscard]] std::uint64_t console_departs() const { return console_departs_.load(); }
  [[nodiscard]] bool connected() const { return connected_.load(); }
  [[nodiscard]] std::uint32_t silent_consoles() const { return silent_consoles_.load(); }
  // A connection is open, or a silent console still holds its pipe: a console
  // that is there but frozen, not closed.
  [[nodiscard]] bool console_pipe_open() const { return connected() || silent_consoles() > 0; }
  [[nodiscard]] bool unknown_caller() const { return unknown_caller_.load(); }
  // Read and cleared in one step: two connections between two looks are seen once.
  bool take_new_connection() { return new_connection_.exchange(false); }
  // Connections accepted so far. Read after take_new_connection, it covers
  // every connection whose flag that take saw.
  [[nodiscard]] std::uint64_t connection_count() const { return connection_count_.load(); }

  // The substrate published a snapshot made after `connections` had opened.
  void note_publication(std::uint64_t connections);
  // Waits until a snapshot made after connection `number` opened is published,
  // at most `limit`; false when none came in time.
  bool wait_for_publication(std::uint64_t number, std::chrono::milliseconds limit);

 private:
  mutable std::mutex contact_mutex_;
  std::optional<Clock::time_point> last_contact_;
  std::atomic<std::uint64_t> console_departs_{0};
  std::atomic<bool> connected_{false};
  std::atomic<std::uint32_t> silent_consoles_{0};
  std::atomic<bool> new_connection_{false};
  std::atomic<bool> unknown_caller_{false};
  std::atomic<std::uint64_t> connection_count_{0};
  std::mutex publication_mutex_;
  std::condition_variable publication_made_;
  std::uint64_t published_for_ = 0;  // under publication_mutex_
};

}  // namespace quorv::canal
