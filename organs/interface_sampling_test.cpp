/*
 * Drives the sampler against a fake source that counts table reads and logs the id of each row
 * read, so the tests pin down both the counters returned and what it cost to get them. Each test
 * takes a first sample, which reads the table, then changes the fake's rows or flags and samples
 * again. The two modes, a system that tells of changes and one that does not, are chosen through a
 * flag on the fake before the first sample.
 */
#include "organs/interface_sampling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace quorv::organs {
namespace {

// The system's interfaces as plain rows; a test flips them up and down.
class FakeInterfaces final : public InterfaceSource {
 public:
  std::optional<std::vector<InterfaceRow>> table() override {
    ++table_reads;
    if (table_fails) return std::nullopt;
    return rows;
  }
  std::optional<InterfaceRow> row(std::uint64_t id) override {
    // Logged before the lookup, so asking for a row that is gone shows up in the log too.
    row_reads.push_back(id);
    const auto found = std::ranges::find(rows, id, &InterfaceRow::id);
    if (found == rows.end()) return std::nullopt;
    return *found;
  }
  bool tells_changes() override { return tells; }
  // Reading the flag clears it, as the interface asks: a change is told once, to the first call
  // after it.
  bool change_told() override { return std::exchange(changed, false); }

  // The id has to be present: the result of the search is dereferenced without a check.
  InterfaceRow& at(std::uint64_t id) { return *std::ranges::find(rows, id, &InterfaceRow::id); }

  // One row for each case: 1 is loopback, 2 and 4 are up, 3 is down. Expected ids follow this
  // order, because the sampler keeps the order of the table.
  std::vector<InterfaceRow> rows{
      {1, false, true, 500, 500}, {2, true, false, 1000, 2000}, {3, false, false, 0, 0}, {4, true, false, 10, 20}};
  bool tells = true;
  bool changed = false;
  bool table_fails = false;
  int table_reads = 0;
  std::vector<std::uint64_t> row_reads;
};

std::vector<std::uint64_t> ids(const std::vector<InterfaceCounters>& counters) {
  std::vector<std::uint64_t> out;
  for (const InterfaceCounters& c : counters) out.push_back(c.id);
  return out;
}

TEST(InterfaceSampler, ReadsTheTableOnceThenOnlyTheRowsOfTheInterfacesThatAreUp) {
  FakeInterfaces system;
  InterfaceSampler sampler;
  EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{2, 4})) << "loopback and down left out";
  system.at(2).received = 1500;
  system.at(4).sent = 90;
  const std::vector<InterfaceCounters> next = sampler.sample(system);
  EXPECT_EQ(system.table_reads, 1);
  EXPECT_EQ(system.row_reads, (std::vector<std::uint64_t>{2, 4}));
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].received, 1500u);
  EXPECT_EQ(next[1].sent, 90u);
}

TEST(InterfaceSampler, AnInterfaceGoingDownOrAwayIsDroppedAtTheSameSample) {
  // Both ways end in a second table read: a missing row forces one in either mode, a row found
  // down only where the system tells of changes.
  for (const bool gone : {false, true}) {
    FakeInterfaces system;
    InterfaceSampler sampler;
    (void)sampler.sample(system);
    if (gone)
      std::erase_if(system.rows, [](const InterfaceRow& r) { return r.id == 2; });
    else
      system.at(2).up = false;
    EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{4})) << gone;
    EXPECT_EQ(system.table_reads, 2) << gone;
    // The log is emptied so that it holds the next sample alone, which shows that interface 2 is
    // no longer followed after the table was read again.
    system.row_reads.clear();
    (void)sampler.sample(system);
    EXPECT_EQ(system.row_reads, (std::vector<std::uint64_t>{4})) << gone;
    EXPECT_EQ(system.table_reads, 2) << gone;
  }
}

TEST(InterfaceSampler, AnInterfaceComingUpIsFollowedOnceTheSystemTellsOfIt) {
  FakeInterfaces system;
  InterfaceSampler sampler;
  (void)sampler.sample(system);
  system.at(3).up = true;
  // Without this the sampler would miss interface 3: where changes are told, down interfaces are
  // not followed and their rows are not read.
  system.changed = true;
  EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(system.table_reads, 2);
}

// Where the system tells nothing: the up rows at each sample, the down ones at
// every fourth, the table when a row is gone and at every 120th.
TEST(InterfaceSampler, WhereTheSystemTellsNothingTheDownRowsAreReadAtEveryFourthSample) {
  FakeInterfaces system;
  system.tells = false;
  InterfaceSampler sampler;
  (void)sampler.sample(system);
  system.at(3).up = true;
  // Samples 1 to 3 after the table skip the down rows, so interface 3 stays unseen although it is
  // already up.
  for (std::uint32_t i = 1; i < kDownRowsEverySamples; ++i)
    EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{2, 4})) << i;
  EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{2, 3, 4})) << "the down rows' turn";
  EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{2, 3, 4})) << "up now: read at each sample";
  system.at(2).up = false;
  EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{3, 4}));
  // Three samples of the up rows, then three that also read 3: the fourth because the down rows
  // were due, the later two because it was up. The last still reads 2, which is how it is found
  // down.
  EXPECT_EQ(system.row_reads, (std::vector<std::uint64_t>{2, 4, 2, 4, 2, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4}));
  EXPECT_EQ(system.table_reads, 1);
  system.row_reads.clear();
  EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(system.row_reads, (std::vector<std::uint64_t>{3, 4})) << "gone down: back to every fourth sample";

  std::erase_if(system.rows, [](const InterfaceRow& r) { return r.id == 3; });
  // The eighth sample since the table, so the down row 2 is read as well; the missing row 3 then
  // sends the sampler to the table.
  EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(system.table_reads, 2) << "a row gone: the table again";
}

TEST(InterfaceSampler, WhereTheSystemTellsNothingAnInterfaceAddedIsFoundAtTheNextPeriodicTable) {
  FakeInterfaces system;
  system.tells = false;
  InterfaceSampler sampler;
  (void)sampler.sample(system);
  system.rows.push_back({5, true, false, 7, 7});
  // The count is tested before it is raised, so these 120 samples enter with 0 to 119 and read
  // rows only; the one after them enters with 120 and reads the table.
  for (std::uint32_t i = 0; i < kTableEverySamples; ++i)
    ASSERT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{2, 4})) << i;
  EXPECT_EQ(system.table_reads, 1);
  EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{2, 4, 5}));
  EXPECT_EQ(system.table_reads, 2);
}

TEST(InterfaceSampler, ATableThatCannotBeReadIsAskedForAgainAtTheNextSample) {
  FakeInterfaces system;
  system.table_fails = true;
  InterfaceSampler sampler;
  EXPECT_TRUE(sampler.sample(system).empty());
  system.table_fails = false;
  EXPECT_EQ(ids(sampler.sample(system)), (std::vector<std::uint64_t>{2, 4}));
  EXPECT_EQ(system.table_reads, 2);
  // The failed read left nothing to follow, so the second sample went straight to the table.
  EXPECT_TRUE(system.row_reads.empty());
}

}  // namespace
}  // namespace quorv::organs
