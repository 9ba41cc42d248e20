/*
 * Checks that the processor time history loses ended processes only after a whole table reading.
 */
#include <gtest/gtest.h>

#include "organs/process_table.hpp"

namespace quorv::organs {
namespace {

TEST(ProcessCpuHistory, OnlyAWholeTableTellsWhichProcessesEnded) {
  struct Case {
    bool whole_table;
    std::set<std::uint32_t> kept;
  };
  for (const Case& c : {Case{true, {4, 8}}, Case{false, {4, 8, 15}}}) {
    ProcessCpuHistory history;
    // Pid 15 is not among the seen ones, so it alone tells the two cases apart.
    history.previous = {{4, {10, 1}}, {8, {20, 1}}, {15, {30, 1}}};
    forget_ended_processes(history, {4, 8}, c.whole_table);
    std::set<std::uint32_t> kept;
    for (const auto& [pid, reading] : history.previous) kept.insert(pid);
    EXPECT_EQ(kept, c.kept) << c.whole_table;
  }
}

}  // namespace
}  // namespace quorv::organs
