/*
 * Runs a started writer on a temporary folder: three entries are offered, the sender is dropped,
 * and the count and chain are checked after the thread's end.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "journal/chain_check.hpp"
#include "journal/test_support.hpp"
#include "journal/writer_start.hpp"

namespace quorv::journal {
namespace {

TEST(StartJournalWriter, WritesUntilTheProducerGoes) {
  testing::TempFolder folder;
  auto started = start_journal_writer(folder.path());
  ASSERT_TRUE(started);
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_TRUE(started->sender.offer(testing::sample_entry(i)));
  { JournalSender gone = std::move(started->sender); }
  // Without a bound: the sender must be gone first, or the writer would go on waiting for entries.
  ASSERT_EQ(WaitForSingleObject(started->thread.get(), INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(started->counters->journal_written.load(), 3u);
  EXPECT_EQ(verify_chain(testing::read_bytes(folder.path() / "journal.jsonl")), SealCheck(SealIntact{3}));
}

}  // namespace
}  // namespace quorv::journal
