/*
 * Turns inbox events into journal entries and keeps the latest events in memory. journal_event
 * derives the priority from the verdict, offers a complete entry to the sender when there is one,
 * then stores the event itself in a bounded list. The word and weight helpers treat a verdict
 * other than notice or suspect as normal, so an unknown value still gets a word and a weight.
 */
#include "substrate/journal_state.hpp"

#include "journal/timestamp.hpp"

namespace quorv::substrate {

std::string_view verdict_word(std::uint8_t verdict) {
  switch (verdict) {
    case canal::kNotice: return "notice";
    case canal::kSuspect: return "suspect";
    default: return "normal";
  }
}

std::string_view priority_word(std::uint8_t priority) {
  return priority == kARegarder ? "a_regarder" : "pour_memoire";
}

// Only a suspect verdict gets the higher priority; a notice ranks with normal events.
std::uint8_t event_priority(const canal::InboxEvent& event) {
  return event.verdict == canal::kSuspect ? kARegarder : kPourMemoire;
}

journal::Entree make_entree(const canal::InboxEvent& event, std::string_view session, const std::string& at,
                            std::uint64_t ms) {
  journal::Entree entry;
  entry.at = at;
  entry.ms = ms;
  entry.session = session;
  entry.tick = event.tick;
  entry.verdict = verdict_word(event.verdict);
  entry.organ = event.owner;
  entry.key = event.key;
  entry.value = event.detail;
  entry.magnitude = event.weight;
  entry.priority = priority_word(event_priority(event));
  entry.trace.reserve(event.trace.size());
  for (const canal::TraceStep& step : event.trace) {
    entry.trace.push_back(journal::Etape{.organ = std::string(step.organ),
                                         .evidence = step.inferred ? "deduit" : "observe",
                                         .key = std::string(step.key),
                                         .value = step.value,
                                         .node = step.node});
  }
  return entry;
}

void journal_event(JournalState& journal, canal::InboxEvent event) {
  // Read before the move below, which may empty the event; the sender's entry is built first for
  // the same reason.
  const std::uint8_t priority = event_priority(event);
  if (journal.sender) {
    const journal::EntreeTime now = journal::entree_timestamp();
    journal.sender->offer(make_entree(event, journal.session, now.at, now.ms));
  }
  // The newest event goes to the back, so trimming from the front drops the oldest.
  journal.recent_events.push_back({std::move(event), priority});
  while (journal.recent_events.size() > kRecentEventsLimit) journal.recent_events.pop_front();
}

float response_weight(std::uint8_t verdict) {
  switch (verdict) {
    case canal::kNotice: return 0.4f;
    case canal::kSuspect: return 1.0f;
    default: return 0.2f;
  }
}

canal::InboxEvent riposte_event(std::uint64_t tick, std::string_view key, std::uint8_t verdict, std::uint64_t count) {
  canal::InboxEvent event;
  event.message = "riposte reseau : " + std::to_string(count) + " regle(s)";
  // make_entree copies the detail, not the message, so the journal gets the bare number: three
  // rules give "3".
  event.detail = std::to_string(count);
  event.owner = "riposte";
  event.key = key;
  event.tick = tick;
  event.weight = response_weight(verdict);
  event.verdict = verdict;
  return event;
}

}  // namespace quorv::substrate
