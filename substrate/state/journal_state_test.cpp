/*
 * Checks how events are ranked, converted and kept. The ranking is tested as a table over verdicts
 * and owner lists, and the conversion with a fixed instant so that the results are exact. The
 * remaining tests push events through journal_event, with and without a sender, to show that the
 * recent list does not depend on the writer.
 */
#include "substrate/state/journal_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorv::substrate {
namespace {

// The owner is always processus, so the ranking tests vary only the verdict and the lists. Tick 77
// and weight 0.4 are values the entry test expects to find again.
canal::InboxEvent event_with(std::uint8_t verdict, std::string_view key = "event.test") {
  canal::InboxEvent e;
  e.detail = "valeur";
  e.owner = "processus";
  e.key = key;
  e.tick = 77;
  e.weight = 0.4f;
  e.verdict = verdict;
  return e;
}

TEST(JournalEvent, PriorityFollowsTheVerdictAndWhatTheOwnerFeeds) {
  const std::vector<std::string_view> none;
  // The matching owner stands second, so a search that looked only at the first word would fail.
  const std::vector<std::string_view> processus = {"reseau", "processus"};
  const std::vector<std::string_view> capitalised = {"Processus"};
  struct Case {
    std::uint8_t verdict;
    // The lists are held by reference, so they must be named variables that outlive the table.
    const std::vector<std::string_view>& held;
    const std::vector<std::string_view>& weighed;
    std::string_view word;
  };
  const Case cases[] = {
      {canal::kNormal, none, none, "pour_memoire"},
      {canal::kNormal, none, processus, "pour_memoire"},
      {canal::kNormal, processus, none, "a_regarder"},
      {canal::kNotice, none, none, "pour_memoire"},
      {canal::kNotice, none, processus, "a_regarder"},
      {canal::kNotice, processus, processus, "immediate"},
      {canal::kSuspect, none, none, "a_regarder"},
      {canal::kSuspect, none, processus, "a_regarder"},
      {canal::kSuspect, processus, none, "immediate"},
      {canal::kSuspect, capitalised, none, "a_regarder"},  // owners match byte for byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(priority_word(event_priority(event_with(c.verdict), c.held, c.weighed)), c.word)
        << int(c.verdict) << " held " << c.held.size() << " weighed " << c.weighed.size();
  }
}

TEST(JournalEvent, TheOwnerListsRankTheEntryAndTheRecentEvent) {
  JournalState journal;
  // Without this list a notice would rank as pour_memoire; the held owner raises it to immediate.
  journal.held_owners = {"processus"};
  journal_event(journal, event_with(canal::kNotice));
  EXPECT_EQ(journal.recent_events.back().priority, kImmediate);
}

TEST(JournalEvent, EntryCarriesTheEventAndItsTrace) {
  canal::InboxEvent e = event_with(canal::kSuspect);
  e.trace.push_back({.value = "v1", .node = 4, .organ = "substrat", .key = "trace.a"});
  // This step sets no node and is inferred, so it covers the empty node and the deduit word, while
  // the first step covers the opposite of both.
  e.trace.push_back({.value = "v2", .organ = "reseau", .key = "trace.b", .inferred = true});
  const journal::Entree entry = make_entree(e, kARegarder, "1700000000000", "2026-12-14T06:00:00.000Z", 5);
  EXPECT_EQ(entry.session, "1700000000000");
  EXPECT_EQ(entry.tick, 77u);
  EXPECT_EQ(entry.verdict, "suspect");
  EXPECT_EQ(entry.organ, "processus");
  EXPECT_EQ(entry.key, "event.test");
  EXPECT_EQ(entry.value, "valeur");
  EXPECT_EQ(entry.magnitude, 0.4f);
  EXPECT_EQ(entry.priority, "a_regarder");
  // The link to the previous entry must stay empty at this stage.
  EXPECT_TRUE(entry.prev.empty());
  ASSERT_EQ(entry.trace.size(), 2u);
  EXPECT_EQ(entry.trace[0], (journal::Etape{"substrat", "observe", "trace.a", "v1", 4}));
  EXPECT_EQ(entry.trace[1], (journal::Etape{"reseau", "deduit", "trace.b", "v2", std::nullopt}));
}

TEST(JournalEvent, QueueFullLosesTheEntryButKeepsTheRecentEvent) {
  auto counters = std::make_shared<journal::JournalCounters>();
  auto channel = journal::make_journal_channel(counters);
  // Filled by position: sender, counters, session, recent events. A field added before these would
  // shift the values; the owner lists stay empty.
  JournalState journal{std::move(channel.sender), counters, "1", {}};
  // Nothing reads the channel, so the queue fills up at its capacity and the last two offers are
  // lost.
  for (std::size_t i = 0; i < journal::kJournalQueueCapacity + 2; ++i) journal_event(journal, event_with(0));
  EXPECT_EQ(counters->journal_lost.load(), 2u);
  // Holds only while the queue capacity is at least 118, since fewer events would not fill the
  // recent list.
  EXPECT_EQ(journal.recent_events.size(), kRecentEventsLimit);
}

TEST(JournalEvent, RecentEventsKeepTheNewest120) {
  JournalState journal;
  // Ticks 0 to 120 make 121 events, one over the limit, so only tick 0 is dropped and the list
  // runs from 1 to 120.
  for (int i = 0; i < 121; ++i) {
    canal::InboxEvent e = event_with(canal::kNormal);
    e.tick = static_cast<std::uint64_t>(i);
    journal_event(journal, std::move(e));
  }
  ASSERT_EQ(journal.recent_events.size(), 120u);
  EXPECT_EQ(journal.recent_events.front().event.tick, 1u);
  EXPECT_EQ(journal.recent_events.back().event.tick, 120u);
}

TEST(RiposteEvent, CountWeightAndMessage) {
  const canal::InboxEvent e = riposte_event(9, "event.isolation_recovered", canal::kNotice, 2);
  EXPECT_EQ(e.message, "riposte reseau : 2 regle(s)");
  EXPECT_EQ(e.detail, "2");
  EXPECT_EQ(e.owner, "riposte");
  EXPECT_EQ(e.tick, 9u);
  // Exact comparison works because the function returns this same literal unchanged.
  EXPECT_EQ(e.weight, 0.4f);
  EXPECT_EQ(riposte_event(0, "k", canal::kSuspect, 0).weight, 1.0f);
  EXPECT_EQ(riposte_event(0, "k", canal::kNormal, 0).weight, 0.2f);
}

}  // namespace
}  // namespace quorv::substrate
