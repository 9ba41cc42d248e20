#pragma once
// The substrate's side of the journal: every event it sees becomes one journal
// entry and one of the recent events the snapshot shows.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canal/inbox_event.hpp"
#include "journal/entree.hpp"
#include "journal/journal_queue.hpp"

namespace quorv::substrate {

inline constexpr std::size_t kRecentEventsLimit = 120;

struct RecentEvent {
  canal::InboxEvent event;
  std::uint8_t priority = 0;
};

struct JournalState {
  std::optional<journal::JournalSender> sender;  // none when the journal folder or the writer failed
  std::shared_ptr<journal::JournalCounters> counters;
  std::string session;                    // milliseconds since 1970 at start
  std::deque<RecentEvent> recent_events;  // the newest 120, oldest first
  // Owner words feeding the hypotheses the mesh holds, and those it is weighing, as the last round that
  // produced events left them.
  std::vector<std::string_view> held_owners;
  std::vector<std::string_view> weighed_owners;
};

inline constexpr std::uint8_t kPourMemoire = 0;
inline constexpr std::uint8_t kARegarder = 1;
inline constexpr std::uint8_t kImmediate = 2;

std::string_view verdict_word(std::uint8_t verdict);
std::string_view priority_word(std::uint8_t priority);

// How urgent an event is, by its verdict and whether its owner feeds a held
// or a weighed hypothesis (owners compared byte for byte).
std::uint8_t event_priority(const canal::InboxEvent& event, const std::vector<std::string_view>& held_owners,
                            const std::vector<std::string_view>& weighed_owners);

// The journal entry of an event at the given instant; `prev` is left to the writer.
journal::Entree make_entree(const canal::InboxEvent& event, std::uint8_t priority, std::string_view session,
                            const std::string& at, std::uint64_t ms);

// Offers the event's entry to the writer without waiting (a full queue or an
// ended writer loses it and counts the loss) and keeps it among the recent events.
void journal_event(JournalState& journal, canal::InboxEvent event);

// An event of the network responses: weight by verdict, the rule count as detail.
canal::InboxEvent riposte_event(std::uint64_t tick, std::string_view key, std::uint8_t verdict, std::uint64_t count);

// The weight of a response event: normal 0.2, notice 0.4, suspect 1.0.
float response_weight(std::uint8_t verdict);

// Journals a response event whose message and detail are both `text`.
void journal_response(JournalState& journal, std::uint64_t tick, std::string_view key, std::uint8_t verdict,
                      std::string text, std::string_view owner = "riposte");

}  // namespace quorv::substrate
