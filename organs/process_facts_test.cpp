/*
 * Exercises the memory that keeps facts about processes from one table reading to the next, with
 * rows made by hand. A reading has a fixed order: start it with the Windows folder, look up its
 * rows, then end it and say whether the whole table was read. A helper does all three for a single
 * row; the tests about forgetting and about the folder take the steps themselves, because they
 * need several rows, a failed end or another folder.
 */
#include "organs/process_facts.hpp"

#include <gtest/gtest.h>

namespace quorv::organs {
namespace {

// The fixed name and a non-zero `created` make the row a full identity; passing 0 gives the row of
// a process that is still starting.
ProcessTableEntry process(std::uint32_t pid, std::uint64_t created, std::string exe, std::string command_line) {
  ProcessTableEntry entry;
  entry.pid = pid;
  entry.name = "p.exe";
  entry.created = created;
  entry.exe = std::move(exe);
  entry.command_line = std::move(command_line);
  return entry;
}

// The two lines differ in their flags, so a test can tell which row the facts came from: this one
// sets none, the next sets both the encoded and the hidden flag.
const std::string kQuiet = R"("C:\Windows\System32\svchost.exe" -k netsvcs)";
const std::string kEncoded = "powershell.exe -WindowStyle Hidden -EncodedCommand SQBFAFgA";

// Returns a copy, since the reference leads into the memory and a later reading may change or drop
// the entry. Ending as a whole table also forgets every pid but this one.
ProcessFacts read_once(ProcessFactsMemory& memory, const ProcessTableEntry& entry) {
  start_table_reading(memory, R"(C:\Windows)");
  const ProcessFacts facts = remembered_facts(memory, entry);
  end_table_reading(memory, true);
  return facts;
}

TEST(ProcessFacts, AReusedPidIsANewProcessTheSameProcessIsReadOnce) {
  ProcessFactsMemory memory;
  const ProcessFacts first = read_once(memory, process(40, 1000, R"(C:\Windows\System32\svchost.exe)", kQuiet));
  EXPECT_TRUE(first.in_system_folder);
  EXPECT_EQ(first.flags, CommandLineFlags{});

  // The system hands pid 40 to a later process: another creation time.
  const ProcessFacts reused = read_once(memory, process(40, 2000, R"(C:\Users\u\drop.exe)", kEncoded));
  EXPECT_FALSE(reused.in_system_folder);
  EXPECT_TRUE(reused.flags.encoded_command);
  EXPECT_TRUE(reused.flags.hidden);

  // The same process (pid and creation time) keeps what its first sighting
  // told: a row that reads differently is not parsed again.
  const ProcessFacts same = read_once(memory, process(40, 2000, R"(C:\Windows\System32\svchost.exe)", kQuiet));
  EXPECT_EQ(same.flags, reused.flags);
  EXPECT_FALSE(same.in_system_folder);
}

// Runs four cases: each incomplete row, once on a new pid and once on a pid that already named a
// process.
TEST(ProcessFacts, AProcessListedWhileStartingIsReadOnceListedWhole) {
  // While it starts, the system can list a process without its name or its
  // creation time, and without its command line.
  ProcessTableEntry unnamed;
  unnamed.pid = 40;
  unnamed.created = 1000;
  ProcessTableEntry undated = process(40, 0, R"(C:\Users\u\drop.exe)", "");
  undated.command_line = std::nullopt;
  for (const ProcessTableEntry& starting : {unnamed, undated}) {
    for (const bool pid_known : {false, true}) {
      SCOPED_TRACE(std::string(starting.name.empty() ? "unnamed" : "undated") +
                   (pid_known ? ", its pid named another process" : ", a new pid"));
      ProcessFactsMemory memory;
      if (pid_known) (void)read_once(memory, process(40, 500, R"(C:\Apps\tool.exe)", kQuiet));
      // An incomplete row proves no change of process, even when its creation time, 1000, differs
      // from the remembered 500.
      EXPECT_FALSE(pid_given_again(memory, starting));
      (void)read_once(memory, starting);

      const ProcessTableEntry whole = process(40, 1000, R"(C:\Users\u\drop.exe)", kEncoded);
      // On the known pid, 1000 against 500 tells another process, so the incomplete row in between
      // did not replace the remembered identity. On the new pid there is no identity to differ
      // from.
      EXPECT_EQ(pid_given_again(memory, whole), pid_known);
      EXPECT_TRUE(read_once(memory, whole).flags.encoded_command);
      EXPECT_FALSE(pid_given_again(memory, whole));
      // If this row were parsed again, its quiet command line would clear the flag.
      ProcessTableEntry same = whole;
      same.command_line = kQuiet;
      EXPECT_TRUE(read_once(memory, same).flags.encoded_command) << "listed whole, the process is read once";
    }
  }
}

TEST(ProcessFacts, AWholeReadingForgetsUnlistedProcessesAFailedOneKeepsThem) {
  ProcessFactsMemory memory;
  start_table_reading(memory, R"(C:\Windows)");
  (void)remembered_facts(memory, process(10, 1, R"(C:\Windows\System32\a.exe)", kQuiet));
  (void)remembered_facts(memory, process(11, 1, R"(C:\Apps\b.exe)", kEncoded));
  end_table_reading(memory, true);

  // Pid 11 is left out here, as when a reading breaks off before reaching it.
  start_table_reading(memory, R"(C:\Windows)");
  (void)remembered_facts(memory, process(10, 1, R"(C:\Windows\System32\a.exe)", kQuiet));
  end_table_reading(memory, false);
  EXPECT_NE(facts_of_pid(memory, 11), nullptr) << "a failed reading is no process ending";

  start_table_reading(memory, R"(C:\Windows)");
  (void)remembered_facts(memory, process(10, 1, R"(C:\Windows\System32\a.exe)", kQuiet));
  end_table_reading(memory, true);
  EXPECT_EQ(facts_of_pid(memory, 11), nullptr);
  ASSERT_NE(facts_of_pid(memory, 10), nullptr);
  EXPECT_TRUE(facts_of_pid(memory, 10)->in_system_folder);
}

// The same row is read twice, so only the change of Windows folder can turn the answer from false
// to true.
TEST(ProcessFacts, AnotherWindowsFolderTellsTheFoldersAgain) {
  ProcessFactsMemory memory;
  const ProcessTableEntry entry = process(10, 1, R"(D:\Win\System32\a.exe)", kQuiet);
  EXPECT_FALSE(read_once(memory, entry).in_system_folder);
  start_table_reading(memory, R"(D:\Win)");
  EXPECT_TRUE(remembered_facts(memory, entry).in_system_folder);
}

TEST(ProcessFacts, AnEdgeGivenTheConsolesOwnProfileFolder) {
  struct Case {
    const char* name;
    const char* command_line;
    bool console_profile;
  };
  // The cases cover slashes, letter case and a trailing separator, then what must not match: an
  // earlier option overruled by a later one, a folder name that merely ends alike, another
  // browser, and no profile option.
  const Case cases[] = {
      {"msedge.exe", R"(msedge.exe --user-data-dir=C:\Users\u\AppData\Local\com.quorvane.console\EdgeProfile\)", true},
      {"MSEDGE.EXE", "msedge.exe --user-data-dir=c:/users/u/appdata/local/COM.QUORVANE.CONSOLE/edgeprofile", true},
      {"msedge.exe",
       R"(msedge.exe --user-data-dir=C:\U\com.quorvane.console\EdgeProfile --user-data-dir=C:\U\Edge\User Data)",
       false},
      {"msedge.exe", R"(msedge.exe --user-data-dir=C:\U\notcom.quorvane.console\EdgeProfile)", false},
      {"chrome.exe", R"(chrome.exe --user-data-dir=C:\U\com.quorvane.console\EdgeProfile)", false},
      {"msedge.exe", "msedge.exe --type=renderer", false},
  };
  for (const Case& c : cases) {
    ProcessTableEntry entry = process(70, 1, R"(C:\Edge\msedge.exe)", c.command_line);
    entry.name = c.name;
    // Needs to be new for each case: they share pid 70 and creation time 1, so a common memory
    // would repeat the first answer.
    ProcessFactsMemory memory;
    EXPECT_EQ(read_once(memory, entry).console_profile, c.console_profile) << c.name << " " << c.command_line;
  }
}

}  // namespace
}  // namespace quorv::organs
