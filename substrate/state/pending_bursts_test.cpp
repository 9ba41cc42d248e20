/*
 * Checks how the pending list replaces, evicts and ages its questions. The first two tests run
 * tables of cases through keep_burst_question and compare the names left, in order. The last one
 * plays the burst table's part by hand around age_burst_questions, to show that a question lasts
 * as long as its record whether or not its process still runs.
 */
#include "substrate/state/pending_bursts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::substrate {
namespace {

// Every question gets the same exe, so within these tests the name alone tells programs apart and
// the pid tells apart the processes of one program.
BurstQuestion question(std::string name, std::uint32_t pid, std::uint64_t corroborations = 1,
                       bool process_ended = false) {
  return BurstQuestion{.name = std::move(name),
                       .exe = "C:\\Apps\\x.exe",
                       .pid = pid,
                       .corroborations = corroborations,
                       .process_ended = process_ended};
}

// Joins name and pid as "a.exe/1", so one comparison covers which questions remain, for which
// process, and in what order.
std::vector<std::string> names(const PendingBursts& pending) {
  std::vector<std::string> out;
  for (const BurstQuestion& q : pending) out.push_back(q.name + "/" + std::to_string(q.pid));
  return out;
}

TEST(PendingBursts, AProgramsNewerSweepReplacesItsOwnOlderQuestionOnly) {
  struct Case {
    const char* what;
    std::vector<BurstQuestion> before;
    BurstQuestion added;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"the same process sweeps again",
       {question("a.exe", 1), question("b.exe", 2)},
       question("a.exe", 1),
       {"b.exe/2", "a.exe/1"}},
      {"the program ran again after its process ended",
       {question("a.exe", 1, 1, true)},
       question("a.exe", 3),
       {"a.exe/3"}},
      {"two running processes of one program", {question("a.exe", 1)}, question("a.exe", 3), {"a.exe/1", "a.exe/3"}},
      {"another program under a pid given again",
       {question("a.exe", 1, 1, true)},
       question("b.exe", 1),
       {"a.exe/1", "b.exe/1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PendingBursts pending = c.before;
    keep_burst_question(pending, c.added);
    EXPECT_EQ(names(pending), c.after);
  }
}

// A full list: the question with the fewest facts of loss, the oldest among
// equals, leaves for the new one, unless every kept question laid more.
TEST(PendingBursts, AFullListLetsItsWeakestOldestQuestionGoForANewOne) {
  struct Case {
    const char* what;
    std::uint64_t first;  // the facts of the first question kept; every later one laid 1
    std::uint64_t added;
    const char* gone;  // the question no longer kept
  };
  const Case cases[] = {
      {"equal weights: the oldest leaves", 1, 1, "p0.exe/0"},
      {"the encryptor first stays", 2, 1, "p1.exe/1"},
      {"a weaker new one is turned away for stronger ones only", 1, 0, "new.exe/999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PendingBursts pending;
    for (std::uint32_t i = 0; i < kMaxPendingBursts; ++i)
      keep_burst_question(pending, question("p" + std::to_string(i) + ".exe", i, i == 0 ? c.first : 1));
    keep_burst_question(pending, question("new.exe", 999, c.added));
    ASSERT_EQ(pending.size(), kMaxPendingBursts);
    const std::vector<std::string> kept = names(pending);
    EXPECT_EQ(std::ranges::count(kept, c.gone), 0);
    if (std::string_view(c.gone) != "new.exe/999") {
      EXPECT_EQ(kept.back(), "new.exe/999");
    }
    // With more facts than the others, the first question must outlast them although it is the
    // oldest: eviction then starts at p1.
    if (c.first > 1) {
      EXPECT_EQ(kept.front(), "p0.exe/0");
    }
  }
}

// A question lives as long as its sweep's record: while its process runs, the
// record itself; once its process ended, the rounds the record had left.
TEST(PendingBursts, AQuestionEndsWithItsSweepsRecord) {
  FileBurstTable bursts;
  bursts[1].keep_alive = 3;
  bursts[2].keep_alive = 3;
  PendingBursts pending = {question("running.exe", 1), question("ended.exe", 2), question("gone.exe", 5)};
  // This first call copies the record's 3 rounds into both questions that have one, which gives
  // ended.exe a count to run down later. gone.exe has no record and leaves at once.
  age_burst_questions(pending, bursts);
  EXPECT_EQ(names(pending), (std::vector<std::string>{"running.exe/1", "ended.exe/2"}))
      << "a running process's question ends with its record";
  pending[1].process_ended = true;
  bursts.erase(2);  // forgotten with its process
  for (int round = 1; round <= 3; ++round) {
    // age_burst_questions only reads the table, so the test ages the records itself, and does so
    // first. The record of pid 1 goes 2, 1, then is erased, while ended.exe counts 2, 1, then
    // leaves: both go in round 3.
    for (auto& [pid, burst] : bursts) --burst.keep_alive;
    std::erase_if(bursts, [](const auto& entry) { return entry.second.keep_alive == 0; });
    age_burst_questions(pending, bursts);
    const std::vector<std::string> expected =
        round < 3 ? std::vector<std::string>{"running.exe/1", "ended.exe/2"} : std::vector<std::string>{};
    EXPECT_EQ(names(pending), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace quorv::substrate
