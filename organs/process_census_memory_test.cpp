/*
 * Checks the census memory with hand-made entries and a counting opener, so no real process is
 * opened.
 */
#include <gtest/gtest.h>

#include "organs/process_table.hpp"

namespace quorv::organs {
namespace {

TEST(ProcessCensusMemory, OnlyAWholeTableTellsWhichProcessesEnded) {
  struct Case {
    bool whole_table;
    std::set<std::uint32_t> kept;
  };
  for (const Case& c : {Case{true, {4, 8}}, Case{false, {4, 8, 15}}}) {
    ProcessCensusMemory memory;
    // Pid 15 is the one missing from the seen set: a whole table drops it from both maps, a
    // partial one keeps it in both.
    memory.cpu.previous = {{4, {10, 1}}, {8, {20, 1}}, {15, {30, 1}}};
    memory.opened = {{4, {}}, {8, {}}, {15, {}}};
    forget_ended_processes(memory, {4, 8}, c.whole_table);
    std::set<std::uint32_t> kept_cpu, kept_opened;
    for (const auto& [pid, reading] : memory.cpu.previous) kept_cpu.insert(pid);
    for (const auto& [pid, identity] : memory.opened) kept_opened.insert(pid);
    EXPECT_EQ(kept_cpu, c.kept) << c.whole_table;
    EXPECT_EQ(kept_opened, c.kept) << c.whole_table;
  }
}

TEST(ProcessCensusMemory, AProcessIsOpenedOnlyWhenItsPidAndCreationTimeAreNew) {
  ProcessCensusMemory memory;
  int opened = 0;
  const auto open = [&] {
    // Each opening gives a different path, so the path returned tells which call produced it.
    ++opened;
    return OpenedProcess{.exe = "C:\\p" + std::to_string(opened) + ".exe"};
  };
  EXPECT_EQ(process_identity(memory, 40, 1000, open).exe, "C:\\p1.exe");
  // The same pid and creation time are answered from memory, so the count stays at 1.
  EXPECT_EQ(process_identity(memory, 40, 1000, open).exe, "C:\\p1.exe");
  EXPECT_EQ(opened, 1);
  // The pid came back for another program.
  EXPECT_EQ(process_identity(memory, 40, 2000, open).exe, "C:\\p2.exe");
  // An equal creation time is not enough: another pid is another process and is opened too.
  EXPECT_EQ(process_identity(memory, 41, 2000, open).exe, "C:\\p3.exe");
  EXPECT_EQ(opened, 3);
}

TEST(ProcessCensusMemory, PrivateBytesFallBackToWhatTheSystemCounts) {
  struct Case {
    std::uint64_t private_working_set, private_usage, working_set, expected;
  };
  // One case for each step of the fallback, and a last one where nothing is known and the answer
  // is 0.
  for (const Case& c : {Case{300, 500, 900, 300}, Case{0, 500, 900, 500}, Case{0, 0, 900, 900}, Case{0, 0, 0, 0}})
    EXPECT_EQ(private_bytes(c.private_working_set, c.private_usage, c.working_set), c.expected)
        << c.private_working_set << " " << c.private_usage << " " << c.working_set;
}

}  // namespace
}  // namespace quorv::organs
