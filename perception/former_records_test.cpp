#include "perception/former_records.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kPid = 4040;

// Under the pid itself (its listed process, or a pid that names none), its
// former, or a process never known.
enum class Owner { pid, former, never_known };

// The pid as a reading sees it, and the key of a record of it.
struct Case {
  const char *what;
  bool listed;                            // the table lists a process under the pid
  std::optional<std::uint64_t> created;   // its creation time, when the row gives it
  std::optional<FormerProcess> former;    // the process listed before under the pid
  std::optional<std::uint64_t> start_at;  // the time of a start record of the pid this round
  std::uint64_t time;                     // the record's, 0 when it has none
  Owner owner;
};

TEST(FormerRecords, ARecordIsKeptUnderTheProcessThatHadItsPidAtItsTime) {
  const FormerProcess fresh{"crypt.exe"};
  const FormerProcess unlisted_long{"crypt.exe", kFormerUntimedReadings};
  const FormerProcess newcomer_seen{"crypt.exe", 2, true};
  const FormerProcess started{"crypt.exe", 0, false, true};
  const Case cases[] = {
      {"stamped after the listed process's creation", true, 500, fresh, {}, 600, Owner::pid},
      {"stamped at its creation", true, 500, fresh, {}, 500, Owner::pid},
      {"stamped before it, the former known", true, 500, fresh, {}, 400, Owner::former},
      {"stamped before it, the former long unlisted", true, 500, unlisted_long, {}, 400, Owner::former},
      {"stamped before it, no former", true, 500, {}, {}, 400, Owner::never_known},
      {"stamped, the pid listed long by a newcomer", true, 500, newcomer_seen, {}, 400, Owner::former},
      {"stamped, the pid not listed", false, {}, fresh, {}, 400, Owner::former},
      {"stamped, the pid not listed, no former", false, {}, {}, {}, 400, Owner::pid},
      {"stamped after a start of the unlisted pid", false, {}, fresh, 450, 460, Owner::pid},
      {"stamped before a start of the unlisted pid", false, {}, fresh, 450, 440, Owner::former},
      {"stamped before a start, no former", false, {}, {}, 450, 440, Owner::never_known},
      {"stamped, the listed process starting", true, {}, fresh, {}, 400, Owner::former},
      {"stamped, the listed process starting, the former's time past", true, {}, unlisted_long, {}, 400, Owner::pid},
      {"no time, the pid not listed", false, {}, fresh, {}, 0, Owner::former},
      {"no time, the newcomer's first reading", true, 500, fresh, {}, 0, Owner::former},
      {"no time, the former unlisted for ten readings", false, {}, unlisted_long, {}, 0, Owner::pid},
      {"no time, the newcomer listed before", true, 500, newcomer_seen, {}, 0, Owner::pid},
      {"no time, after the newcomer's start", true, 500, started, {}, 0, Owner::pid},
      {"no time, no former", true, 500, {}, {}, 0, Owner::pid},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RoundProcessFacts facts;
    if (c.listed) facts.current.insert(kPid);
    if (c.created) facts.created[kPid] = *c.created;
    if (c.former) facts.formers[kPid] = *c.former;
    if (c.start_at) facts.started_at[kPid] = *c.start_at;
    const std::uint32_t key = record_key(facts, kPid, c.time);
    EXPECT_EQ(pid_of_key(key), kPid);
    const FormerProcess *judged_as = former_of(facts, key);
    switch (c.owner) {
      case Owner::pid: EXPECT_EQ(key, kPid); break;
      case Owner::former:
        ASSERT_NE(judged_as, nullptr);
        EXPECT_EQ(judged_as->name, "crypt.exe");
        break;
      case Owner::never_known:
        ASSERT_NE(judged_as, nullptr);
        EXPECT_EQ(judged_as->name, "");
        break;
    }
  }
}

TEST(FormerRecords, AStartOlderThanTheListedProcessIsNotItsOwn) {
  RoundProcessFacts facts;
  facts.current.insert(kPid);
  facts.created[kPid] = 500;
  EXPECT_EQ(start_key(facts, kPid, 500), kPid);
  EXPECT_EQ(start_key(facts, kPid, 0), kPid);
  EXPECT_TRUE(is_unknown_key(start_key(facts, kPid, 400)));
  facts.formers[kPid] = FormerProcess{"crypt.exe"};
  EXPECT_TRUE(is_former_key(start_key(facts, kPid, 400)));
}

// A former is kept while its records can come, and replaced when its pid
// names yet another process; its records go with it.
TEST(FormerRecords, AFormerLivesItsReadingsAndGoesWhenReplaced) {
  RoundProcessFacts facts;
  facts.current = {4, kPid};
  facts.pids_given_again = {kPid};
  facts.given_again_names[kPid] = "crypt.exe";
  ReadingFormers reading = formers_of_reading({}, {4, kPid}, {{4, "System"}, {kPid, "notes.exe"}}, facts);
  ASSERT_TRUE(reading.formers.contains(kPid));
  EXPECT_EQ(reading.formers[kPid].name, "crypt.exe") << "named by the process the memory knew, not a starting row";
  EXPECT_TRUE(reading.gone.empty());

  facts.pids_given_again.clear();
  std::map<std::uint32_t, FormerProcess> formers = reading.formers;
  for (std::uint32_t r = 1; r <= kFormerReadings; ++r) {
    reading = formers_of_reading(formers, {4, kPid}, {{4, "System"}, {kPid, "notes.exe"}}, facts);
    ASSERT_TRUE(reading.formers.contains(kPid)) << r;
    EXPECT_TRUE(reading.formers[kPid].newcomer_listed);
    formers = reading.formers;
  }
  reading = formers_of_reading(formers, {4, kPid}, {{4, "System"}, {kPid, "notes.exe"}}, facts);
  EXPECT_FALSE(reading.formers.contains(kPid));
  EXPECT_EQ(reading.gone, std::set<std::uint32_t>{kPid});

  // Given again while a former is kept: the newcomer is the new former.
  facts.pids_given_again = {kPid};
  facts.given_again_names[kPid] = "notes.exe";
  reading = formers_of_reading({{kPid, FormerProcess{"crypt.exe", 3, true}}}, {4, kPid},
                               {{4, "System"}, {kPid, "notes.exe"}}, facts);
  EXPECT_EQ(reading.formers[kPid].name, "notes.exe");
  EXPECT_EQ(reading.formers[kPid].readings, 0u);
  EXPECT_EQ(reading.gone, std::set<std::uint32_t>{kPid});
}

}  // namespace
}  // namespace quorv::substrate
