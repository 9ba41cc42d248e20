/*
 * Runs the process table and the system figures against the live machine, so the checks are bounds
 * and relations between values instead of fixed numbers. The first test passes only in an elevated
 * process. winsock2.h stands before windows.h, which could otherwise bring in the older winsock.h
 * and its clashing declarations.
 */
#include <winsock2.h>
#include <ws2ipdef.h>

#include <windows.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "organs/own_facts.hpp"
#include "organs/process_table.hpp"
#include "organs/system_figures.hpp"
#include "sys/own_program.hpp"

namespace quorv::organs {
namespace {

TEST(ProcessTableUnderWindows, TheGuardFindsItselfAsItsOwnProgram) {
  const auto self = sys::own_program_path();
  ASSERT_TRUE(self.has_value());
  const std::vector<std::string> own = own_program_paths(*self);
  ProcessCensusMemory census;
  std::unique_ptr<ProcessTable> table = system_process_table(census);
  std::optional<ProcessView> mine;
  std::size_t count = 0;
  while (auto view = next_process_view(*table, processor_count())) {
    ++count;
    if (view->pid == GetCurrentProcessId()) mine = view;
  }
  // Ends the census, and with it the forgetting of unlisted processes: the entries checked below
  // are those that outlived it.
  table.reset();
  ASSERT_TRUE(mine.has_value()) << count << " processes";
  EXPECT_GT(count, 1u);
  EXPECT_TRUE(is_own_program(own, mine->name)) << mine->name;
  EXPECT_FALSE(is_own_program(own, "explorer.exe"));
  ASSERT_TRUE(mine->exe.has_value());
  EXPECT_TRUE(mine->exe->ends_with(own.front())) << *mine->exe;
  EXPECT_GT(mine->memory, 0u);
  EXPECT_TRUE(census.cpu.previous.contains(GetCurrentProcessId()));
  EXPECT_TRUE(census.opened.contains(GetCurrentProcessId()));
  EXPECT_EQ(token_elevation(GetCurrentProcess()), TokenElevation::Elevated);
  // 0x3000 is the high integrity level, that of an elevated process; a level that could not be
  // read becomes 0 and fails.
  EXPECT_GE(integrity_level().value_or(0), 0x3000u);
}

TEST(SystemFiguresUnderWindows, TheFiguresTheRoundSamples) {
  std::unique_ptr<SystemFigures> figures = system_figures();
  const auto times = figures->processor_times();
  ASSERT_TRUE(times.has_value());
  // Windows counts idle time as part of kernel time, so the kernel figure cannot be the smaller.
  EXPECT_GE(times->kernel, times->idle);
  const auto memory = figures->memory();
  ASSERT_TRUE(memory.has_value());
  EXPECT_GT(memory->total_physical, 0u);
  EXPECT_LE(memory->available_physical, memory->total_physical);
  EXPECT_GE(memory->commit_limit, memory->commit_available);
  EXPECT_GT(figures->tick_count_ms(), 0u);
  // The first reading takes the whole table; the next reads the same
  // interfaces one by one.
  const std::vector<InterfaceCounters> first = figures->network_interfaces();
  const std::vector<InterfaceCounters> second = figures->network_interfaces();
  // Stops the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].id, first[i].id);
    // The counters run on between the readings, so equal or higher is all that can be asked.
    EXPECT_GE(second[i].received, first[i].received);
    EXPECT_GE(second[i].sent, first[i].sent);
  }
}

TEST(SystemFiguresUnderWindows, TheLoopbackInterfaceIsNoPartOfTheMachinesTraffic) {
  MIB_IF_TABLE2* table = nullptr;
  ASSERT_EQ(GetIfTable2(&table), static_cast<DWORD>(NO_ERROR));
  std::vector<std::uint64_t> loopback;
  for (ULONG i = 0; i < table->NumEntries; ++i)
    if (table->Table[i].Type == IF_TYPE_SOFTWARE_LOOPBACK) loopback.push_back(table->Table[i].InterfaceLuid.Value);
  // The system allocated the table, so it is released here; the ids were copied out first.
  FreeMibTable(table);
  // With no loopback id, the loops below would pass without having tested anything.
  ASSERT_FALSE(loopback.empty()) << "the system lists no loopback interface";

  std::unique_ptr<SystemFigures> figures = system_figures();
  for (int reading = 0; reading < 2; ++reading)  // the whole table, then the rows
    for (const InterfaceCounters& counters : figures->network_interfaces())
      EXPECT_EQ(std::ranges::count(loopback, counters.id), 0) << counters.id;
}

}  // namespace
}  // namespace quorv::organs
