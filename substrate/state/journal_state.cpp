/*
 * Turns events into journal entries and into the recent events kept in memory. journal_event ranks
 * an event by its verdict and owner, offers a copy to the writer if there is one, then moves the
 * event itself into the recent list. Network responses are shaped into ordinary events first, so
 * they are ranked and kept the same way.
 */
#include "substrate/state/journal_state.hpp"

#include <algorithm>

#include "journal/timestamp.hpp"

namespace quorv::substrate {

std::string_view verdict_word(std::uint8_t verdict) {
  switch (verdict) {
    case canal::kNotice: return "notice";
    case canal::kSuspect: return "suspect";
    // Any other value reads as normal, so an unknown verdict still gets a word.
    default: return "normal";
  }
}

std::string_view priority_word(std::uint8_t priority) {
  switch (priority) {
    case kARegarder: return "a_regarder";
    case kImmediate: return "immediate";
    default: return "pour_memoire";
  }
}

std::uint8_t event_priority(const canal::InboxEvent& event, const std::vector<std::string_view>& held_owners,
                            const std::vector<std::string_view>& weighed_owners) {
  const bool held = std::ranges::find(held_owners, event.owner) != held_owners.end();
  const bool weighed = std::ranges::find(weighed_owners, event.owner) != weighed_owners.end();
  switch (event.verdict) {
    case canal::kSuspect: return held ? kImmediate : kARegarder;
    // For a notice, held outranks weighed: an owner in both lists gives immediate. A suspect event
    // never falls below a_regarder, and a normal one ignores the weighed list.
    case canal::kNotice: return held ? kImmediate : (weighed ? kARegarder : kPourMemoire);
    default: return held ? kARegarder : kPourMemoire;
  }
}

journal::Entree make_entree(const canal::InboxEvent& event, std::uint8_t priority, std::string_view session,
                            const std::string& at, std::uint64_t ms) {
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
  entry.priority = priority_word(priority);
  entry.trace.reserve(event.trace.size());
  for (const canal::TraceStep& step : event.trace) {
    // The step's words are copied into strings, so the entry does not depend on the event once it
    // is queued.
    entry.trace.push_back(journal::Etape{.organ = std::string(step.organ),
                                         .evidence = step.inferred ? "deduit" : "observe",
                                         .key = std::string(step.key),
                                         .value = step.value,
                                         .node = step.node});
  }
  return entry;
}

void journal_event(JournalState& journal, canal::InboxEvent event) {
  const std::uint8_t priority = event_priority(event, journal.held_owners, journal.weighed_owners);
  // Without a sender no entry is made, yet the event still joins the recent ones below.
  if (journal.sender) {
    const journal::EntreeTime now = journal::entree_timestamp();
    journal.sender->offer(make_entree(event, priority, journal.session, now.at, now.ms));
  }
  // The event is moved only here, after the priority and the entry have been read from it.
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

// Only builds the event; the caller has to pass it to journal_event. A count of 0 is accepted and
// written as such.
canal::InboxEvent riposte_event(std::uint64_t tick, std::string_view key, std::uint8_t verdict, std::uint64_t count) {
  canal::InboxEvent event;
  event.message = "riposte reseau : " + std::to_string(count) + " regle(s)";
  event.detail = std::to_string(count);
  event.owner = "riposte";
  event.key = key;
  event.tick = tick;
  event.weight = response_weight(verdict);
  event.verdict = verdict;
  return event;
}

void journal_response(JournalState& journal, std::uint64_t tick, std::string_view key, std::uint8_t verdict,
                      std::string text, std::string_view owner) {
  canal::InboxEvent event;
  // Copied here because the next line moves the text away; the reverse order would leave the
  // message without its text.
  event.message = text;
  event.detail = std::move(text);
  event.owner = owner;
  event.key = key;
  event.tick = tick;
  event.weight = response_weight(verdict);
  event.verdict = verdict;
  journal_event(journal, std::move(event));
}

}  // namespace quorv::substrate
