/*
 * Checks the burst records by feeding made-up file events into an empty SubstrateState, then
 * reading the table or the result of a query. The cases sit on both sides of the limits: files,
 * folders and operations for a candidate, the sizes of the extension lists, the rounds a record
 * lives and the renames that count as a loss. The tick is 0 throughout, as nothing checked here
 * depends on it.
 */
#include "perception/file_bursts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {
namespace {

// `files` distinct files spread over `folders` folders, each touched `times` times.
void sweep(SubstrateState& state, std::uint32_t pid, int files, int folders, int times = 1) {
  // A file's number fixes its folder, so later passes touch the same paths again: they add
  // operations but no files or folders.
  for (int t = 0; t < times; ++t)
    for (int f = 0; f < files; ++f)
      feed_file_event(state, "C:\\Users\\u\\D" + std::to_string(f % folders) + "\\f" + std::to_string(f) + ".txt", pid,
                      false, 0);
}

TEST(FileBursts, CandidatesNeedFortyFilesInTwoFoldersAndFewOperationsEach) {
  struct Case {
    int files, folders, times;
    int extra_operations;
    bool candidate;
  };
  // The first and third cases each miss one minimum. The last two differ by a single operation: 40
  // files touched 12 times make 480, exactly 12 per file, and one more goes over.
  for (const Case c : {Case{39, 20, 1, 0, false}, Case{40, 2, 1, 0, true}, Case{40, 1, 1, 0, false},
                       Case{40, 2, 12, 0, true}, Case{40, 2, 12, 1, false}}) {
    SubstrateState state;
    sweep(state, 7, c.files, c.folders, c.times);
    // f0 is already among the swept files, so the extra touch raises the operations alone.
    for (int i = 0; i < c.extra_operations; ++i) feed_file_event(state, "C:\\Users\\u\\D0\\f0.txt", 7, false, 0);
    const auto candidates = burst_candidates(state.tables.rafales_processus);
    ASSERT_EQ(candidates.size(), c.candidate ? 1u : 0u) << c.files << " " << c.folders << " " << c.times;
    if (c.candidate) {
      EXPECT_EQ(candidates[0].files, static_cast<std::uint64_t>(c.files));
      EXPECT_EQ(candidates[0].folders, static_cast<std::uint64_t>(c.folders));
      EXPECT_EQ(candidates[0].pid, 7u);
    }
  }
}

TEST(FileBursts, RecordsPathsFoldersAndBoundedExtensions) {
  SubstrateState state;
  feed_file_event(state, "C:\\Users\\U\\Docs\\A.DOCX", 4, false, 0);
  feed_file_event(state, "C:\\Users\\U\\Docs\\a.docx", 4, true, 0);
  feed_file_event(state, "C:\\Users\\U\\Docs\\a.docx.locked", 4, true, 0);
  feed_file_event(state, "noseparator.txt", 4, false, 0);
  for (int i = 0; i < 40; ++i) {
    feed_file_event(state, "C:\\Users\\u\\x.r" + std::to_string(i), 4, true, 0);
    feed_file_event(state, "C:\\Users\\u\\x.o" + std::to_string(i), 4, false, 0);
  }
  const FileBurst& burst = state.tables.rafales_processus.at(4);
  EXPECT_TRUE(burst.paths.contains("c:\\users\\u\\docs\\a.docx"));
  EXPECT_TRUE(burst.folders.contains("c:\\users\\u\\docs"));
  EXPECT_EQ(burst.folders.size(), 2u);  // the path without a backslash adds none
  // Four single events and 40 pairs make 84; the renames are two of the four and one of each pair,
  // 42.
  EXPECT_EQ(burst.operations, 84u);
  EXPECT_EQ(burst.renames, 42u);
  // docx and locked come first, so r0 to r13 fill the other 14 places and the later ones are left
  // out.
  ASSERT_EQ(burst.rename_extensions.size(), 16u);
  EXPECT_EQ(burst.rename_extensions[0], (std::pair<std::string, std::uint32_t>{"docx", 1}));
  EXPECT_EQ(burst.rename_extensions[1], (std::pair<std::string, std::uint32_t>{"locked", 1}));
  EXPECT_EQ(burst.read_extensions.size(), 32u);
  EXPECT_EQ(burst.read_extensions[0], "docx");
  EXPECT_EQ(burst.keep_alive, 60u);
}

TEST(FileBursts, ABurstEndsAtItsSixtiethQuietRound) {
  SubstrateState state;
  feed_file_event(state, "C:\\Users\\u\\a.txt", 3, false, 0);
  // 59 rounds bring the counter from 60 down to 1, the last value at which the record is still
  // there.
  for (int round = 1; round < 60; ++round) age_file_bursts(state.tables.rafales_processus);
  ASSERT_TRUE(state.tables.rafales_processus.contains(3));
  feed_file_event(state, "C:\\Users\\u\\b.txt", 3, false, 0);  // keeps it alive 60 more rounds
  for (int round = 1; round < 60; ++round) age_file_bursts(state.tables.rafales_processus);
  // Both paths are there because the second event refreshed the old record instead of starting a
  // new one.
  ASSERT_EQ(state.tables.rafales_processus.at(3).paths.size(), 2u);
  age_file_bursts(state.tables.rafales_processus);
  EXPECT_FALSE(state.tables.rafales_processus.contains(3));
}

TEST(FileBursts, FilesWrittenByListsTheBurstsPathsSorted) {
  SubstrateState state;
  feed_file_event(state, "C:\\Users\\u\\B.txt", 5, false, 0);
  feed_file_event(state, "C:\\Users\\u\\a.txt", 5, true, 0);
  feed_file_event(state, "C:\\Users\\u\\other.txt", 6, false, 0);
  // The renamed file is listed too, and process 6's file is not.
  EXPECT_EQ(files_written_by(state, 5), (std::vector<std::string>{"c:\\users\\u\\a.txt", "c:\\users\\u\\b.txt"}));
  EXPECT_TRUE(files_written_by(state, 9).empty());
}

TEST(FileBursts, ThirtyRenamesOrDeletionsAreALoss) {
  SubstrateState state;
  for (int i = 0; i < 29; ++i) feed_file_event(state, "C:\\Users\\u\\f" + std::to_string(i), 8, true, 0);
  EXPECT_FALSE(state.loss_seen);
  feed_file_event(state, "C:\\Users\\u\\f29", 8, true, 0);
  EXPECT_TRUE(state.loss_seen);
}

}  // namespace
}  // namespace quorv::substrate
