/*
 * Drives whole perception rounds over a faked system and checks what each round leaves in the
 * state. Most cases set the rows the system will list, run a pass and read the census, the tables
 * and the round's events; the next pass then compares its reading with what the last one stored.
 * The first pass therefore carries weight: it takes the rows as already running, so a case that
 * wants a new process judged from the table needs one pass before that process is added. The
 * window arithmetic of the CPU shares, the age of a presence report and the limits of the
 * publisher queue are also checked by direct calls, without a round.
 */
#include "perception/process_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "perception/fake_perception.hpp"
#include "perception/process_setup.hpp"
#include "perception/started_programs.hpp"
#include "perception/user_presence.hpp"

namespace quorv::substrate {
namespace {

using namespace std::chrono_literals;

// The first reading has nothing to compare with, so it judges no row and counts no appearance, yet
// it still records the unfamiliar names. Judging starts with the second pass, on pids the first
// one did not list.
TEST(ProcessWatch, TheFirstRoundIsACensusThenNewProcessesAreJudged) {
  PerceptionFixture f;
  f.system->rows = {row(4, "System", std::nullopt), row(10, "explorer.exe")};
  f.pass();
  EXPECT_TRUE(f.state.round_events.empty());
  EXPECT_EQ(f.state.census.judged, (std::array<std::uint64_t, 3>{0, 0, 0}));
  EXPECT_EQ(f.state.census.appearances, 0u);
  EXPECT_EQ(f.state.tables.nouveaux_venus, (std::set<std::string>{"System", "explorer.exe"}));

  // Two starts of one unfamiliar program: both judged, only the first is new to
  // the station.
  f.system->rows = {row(4, "System", std::nullopt), row(20, "tool.exe", 10), row(21, "tool.exe", 10)};
  // Meeting pid 20 makes the program remembered within the same loop, so pid 21 is already
  // familiar when its turn comes: it is judged and counted, but not listed as first seen.
  f.pass();
  EXPECT_EQ(f.state.census.judged, (std::array<std::uint64_t, 3>{0, 2, 0}));
  EXPECT_EQ(f.event_keys(), (std::vector<std::string_view>{"event.unfamiliar_process"}));
  EXPECT_EQ(f.state.round_events[0].detail, "tool.exe (PID 20)");
  // The sets are {4, 10} before and {4, 20, 21} now, with one pid shared: 3 - 1 = 2 came and 2 - 1
  // = 1 went.
  EXPECT_EQ(f.state.census.appearances, 2u);
  EXPECT_EQ(f.state.census.disappearances, 1u);
  EXPECT_EQ(f.state.census.process_count, 3u);
  EXPECT_EQ(f.state.running_processes, 3u);
  EXPECT_EQ(f.state.tables.pids_connus, (std::set<std::uint32_t>{4, 20, 21}));
  ASSERT_EQ(f.state.census.busiest.size(), 3u);
  // Rows of equal share keep the table's order, which puts pid 20 in second place, after the
  // System process that was there before.
  EXPECT_TRUE(f.state.census.busiest[1].is_new);
}

TEST(ProcessWatch, AProcessListedWhileStartingIsJudgedOnceNamed) {
  PerceptionFixture f;
  f.system->rows = {row(4, "System", std::nullopt), row(10, "explorer.exe")};
  f.pass();

  // The system lists a starting process before its name.
  f.system->rows.push_back(row(30, "", 10));
  f.system->rows.back().exe = std::nullopt;
  // Two passes, because they take different ways: in the first, pid 30 is new; in the second it is
  // a known pid, and just its place in the set of unnamed new processes keeps it waiting to be
  // met.
  f.pass();
  f.pass();
  EXPECT_EQ(f.state.census.judged, (std::array<std::uint64_t, 3>{0, 0, 0}));
  EXPECT_TRUE(f.event_keys().empty());
  EXPECT_FALSE(f.state.tables.nouveaux_venus.contains(""));

  f.system->rows.back() = row(30, "tool.exe", 10);
  // The pid is no longer new to the table here. It is judged because the last round left it among
  // the unnamed, and once met it leaves that set, so the pass after this one does not count it
  // again.
  f.pass();
  EXPECT_EQ(f.state.census.judged, (std::array<std::uint64_t, 3>{0, 1, 0}));
  EXPECT_EQ(f.event_keys(), (std::vector<std::string_view>{"event.unfamiliar_process"}));
  EXPECT_EQ(f.state.round_events[0].detail, "tool.exe (PID 30)");
  f.pass();
  EXPECT_EQ(f.state.census.judged, (std::array<std::uint64_t, 3>{0, 1, 0})) << "judged once";
}

// Both readings list the same two pids, so comparing sets of pids alone would show no change. The
// creation times and names are what tell the two holders of pid 30 apart.
TEST(ProcessWatch, APidGivenToAnotherProcessNamesANewProcess) {
  const auto started = [](std::uint32_t pid, std::string name, std::uint64_t created) {
    organs::ProcessTableEntry entry = row(pid, name, 10);
    entry.created = created;
    if (name.empty()) entry.exe = std::nullopt;  // a starting process tells no image yet
    return entry;
  };
  PerceptionFixture f;
  f.system->rows = {started(10, "explorer.exe", 100), started(30, "tool.exe", 200)};
  f.pass();
  f.state.accords[30] = "Outil";
  organs::tag_process_organe(f.state.tables.soupcons, 30, "tool.exe", "fichiers");
  // The consent was added after the first pass. This one ties its label to the executable's path
  // while tool.exe still runs; after its end there would be no path to tie it to.
  f.pass();
  ASSERT_EQ(f.state.tables.accords_programmes.size(), 1u);

  // tool.exe ended and the system gave its pid to another program between two
  // rounds, first listed while starting (no name, a creation time of no meaning).
  f.system->rows.back() = started(30, "", 0x5555555555555555);
  // The row has neither name nor image yet, so nothing can be judged. The judgement must wait for
  // the name and then fall on drop.exe, once.
  f.pass();
  EXPECT_EQ(f.state.census.judged, (std::array<std::uint64_t, 3>{0, 0, 0}));
  f.system->rows.back() = started(30, "drop.exe", 300);
  f.pass();
  EXPECT_EQ(f.state.census.judged, (std::array<std::uint64_t, 3>{0, 1, 0}));
  EXPECT_EQ(f.event_keys(), (std::vector<std::string_view>{"event.unfamiliar_process"}));
  EXPECT_EQ(f.state.round_events[0].detail, "drop.exe (PID 30)");
  // Two pids are known, two are current and both are shared, but one of them was given again. That
  // leaves 2 - 1 = 1 still running, hence one appearance and one ending although the number of
  // processes stays at two.
  EXPECT_EQ(f.state.census.appearances, 1u);
  EXPECT_EQ(f.state.census.disappearances, 1u);
  EXPECT_TRUE(f.state.accords.empty()) << "the consent was given to tool.exe";
  // The pid's consent ends with its process, while the pair of label and path stays: it belongs to
  // the program and is not removed along with the pid.
  EXPECT_EQ(f.state.tables.accords_programmes,
            (std::set<std::pair<std::string, std::string>>{{"outil", "c:\\apps\\tool.exe"}}));
  EXPECT_TRUE(f.state.tables.soupcons.empty()) << "what was found of tool.exe is not drop.exe's";
}

TEST(ProcessWatch, ATableThatCannotBeReadIsNoProcessEnding) {
  for (const bool no_table : {false, true}) {  // a read that gives no row, or none at all
    SCOPED_TRACE(no_table ? "no table" : "no row");
    PerceptionFixture f;
    for (std::uint32_t pid = 10; pid < 16; ++pid)
      f.system->rows.push_back(row(pid, "p" + std::to_string(pid) + ".exe"));
    f.pass();
    // The second pass makes this an ordinary round with a stored set of pids, so that a failed
    // reading has something it could wrongly report as ended.
    f.pass();
    const std::set<std::uint32_t> running = f.state.tables.pids_connus;
    const auto judged = f.state.census.judged;
    ASSERT_EQ(running.size(), 6u);

    // An empty list is treated like a failed one: the known pids are carried over as current and
    // the watch returns before it counts, prunes or judges anything. Taken at its word, it would
    // have meant six endings now and six new processes in the next reading.
    const auto rows = std::exchange(f.system->rows, {});
    f.system->table_unreadable = no_table;
    f.pass();
    EXPECT_TRUE(f.event_keys().empty()) << "no burst of endings";
    EXPECT_EQ(f.state.tables.pids_connus, running);
    EXPECT_EQ(f.state.census.process_count, 6u) << "the last census stands";

    f.system->rows = rows;
    f.system->table_unreadable = false;
    f.pass();
    EXPECT_TRUE(f.event_keys().empty());
    EXPECT_EQ(f.state.census.appearances, 0u);
    EXPECT_EQ(f.state.census.judged, judged) << "none judged again as new";
  }
}

// Partial sorting does not keep equal elements in order by itself, so the place in the table
// decides ties. The result here is 7, then 1 to 6, then 8 to 12: pid 12 comes last and pids 13 to
// 20 are left out.
TEST(ProcessWatch, TheBusiestTwelveByCpuKeepTheTableOrderOnTies) {
  PerceptionFixture f;
  for (std::uint32_t pid = 1; pid <= 20; ++pid) {
    f.system->rows.push_back(row(pid, "p" + std::to_string(pid) + ".exe"));
    f.system->rows.back().cpu_percent = pid == 7 ? 50.0f : 1.0f;
  }
  f.pass();
  const auto &busiest = f.state.census.busiest;
  ASSERT_EQ(busiest.size(), kBusiestProcesses);
  EXPECT_EQ(busiest[0].pid, 7u);
  EXPECT_EQ(busiest[1].pid, 1u);
  EXPECT_EQ(busiest[11].pid, 12u);
}

TEST(UserPresence, AConsoleReportCountsForTwoSeconds) {
  const Instant at = Instant{} + 10s;
  const std::optional<PresenceSeen> report = PresenceSeen{{.idle_ms = 5000, .foreground = 77}, at};
  const organs::PresenceRecord known{.idle_ms = 5000, .foreground_pid = 77};
  EXPECT_EQ(presence_from_report(std::nullopt, at), organs::PresenceRecord{});
  // The limit is inclusive: a report exactly 2 s old still counts, one of 2.1 s gives an empty
  // record.
  EXPECT_EQ(presence_from_report(report, at + 2s), known);
  EXPECT_EQ(presence_from_report(report, at + 2100ms), organs::PresenceRecord{});
  EXPECT_EQ(presence_from_report(report, at - 5s), known) << "a report stamped ahead counts as fresh";

  PerceptionFixture f;
  f.system->clock = at + 2100ms;
  f.state.presence = report;
  f.pass();
  EXPECT_EQ(f.state.round.perception.presence, f.system->local) << "outside console presence mode";
  f.state.console_presence_mode = true;
  f.pass();
  // With the mode on, a stale report yields an empty record and not the local reading: the source
  // of presence is chosen by the mode, not by which one has something to tell.
  EXPECT_EQ(f.state.round.perception.presence, organs::PresenceRecord{});
}

// Five suspects in one round, each unfamiliar with a module from a drop zone
// and a disguised one; s1.exe carries a Microsoft signature.
std::vector<std::string> suspect_round(std::optional<std::string> s1_command_line) {
  PerceptionFixture f;
  f.system->rows = {row(10, "explorer.exe")};
  // Makes the five suspects below new to the table; listed in this first round they would pass
  // uncounted.
  f.pass();
  f.system->signers["C:\\Apps\\s1.exe"] = "Microsoft Corporation";
  for (std::uint32_t i = 1; i <= 5; ++i) {
    f.system->rows.push_back(
        row(10 + i, "s" + std::to_string(i) + ".exe", 10, i == 1 ? s1_command_line : std::nullopt));
    // The module flags have to be there before the pass that judges the process. They survive that
    // pass's pruning because the pid is among the rows it lists.
    f.state.tables.drapeaux_modules[10 + i] = {true, true};
  }
  // Those a signature may excuse wait for the reading of their file: four
  // files are read a round, each taken the round after.
  std::vector<std::string> reported;
  for (int round = 0; round < 4; ++round) {
    f.pass();
    for (const canal::InboxEvent &e : f.state.round_events) {
      EXPECT_EQ(e.key, "event.unusual_regime");
      EXPECT_EQ(e.verdict, 2);
      reported.push_back(e.detail);
    }
  }
  // All five count as unusual, once each, however few lead to an event: the count is made at the
  // judgement, before the limit per round and the signature have their say.
  EXPECT_EQ(f.state.census.judged[2], 5u);
  EXPECT_EQ(f.state.tables.soupcons.size(), reported.size());
  EXPECT_TRUE(f.state.tables.soupcons_en_attente.empty());
  std::ranges::sort(reported);  // in the order their readings came
  return reported;
}

// The limit of three falls on s1, s2 and s3. Without command line clues the signature clears s1,
// and its place does not pass to s4; with them s1 is reported like the others.
TEST(SuspectProcesses, ThreeARoundAndASignatureExcusesOnlyWithoutCommandLineClues) {
  EXPECT_EQ(suspect_round(std::nullopt), (std::vector<std::string>{"s2.exe (PID 12)", "s3.exe (PID 13)"}))
      << "the signed s1 takes a place without an event";
  EXPECT_EQ(suspect_round("s1.exe -w hidden -ep bypass"),
            (std::vector<std::string>{"s1.exe (PID 11)", "s2.exe (PID 12)", "s3.exe (PID 13)"}));
}

TEST(SuspectProcesses, TheEventReusesTheProgramUnitWhenThereIsOne) {
  PerceptionFixture f;
  f.system->rows = {row(10, "explorer.exe")};
  f.pass();
  // The unit is found by the program's name, and s1.exe alone gets one. The second suspect shows
  // the other case: its event is still raised, with clues that point to no node.
  f.state.tables.unites_programmes["s1.exe"] = f.state.organs[0].input_a;
  for (std::uint32_t i = 1; i <= 2; ++i) {
    f.system->rows.push_back(row(10 + i, "s" + std::to_string(i) + ".exe", 10));
    f.state.tables.drapeaux_modules[10 + i] = {true, true};
  }
  f.pass();
  EXPECT_TRUE(f.state.round_events.empty()) << "waiting for the readings of their files";
  f.pass();
  ASSERT_EQ(f.state.round_events.size(), 2u);
  const canal::InboxEvent &with_unit = f.state.round_events[0];
  EXPECT_EQ(with_unit.message, "Faisceau d'indices sur s1.exe (PID 11)");
  ASSERT_EQ(with_unit.trace.size(), 4u);  // three clues and the beam
  EXPECT_EQ(with_unit.trace[0].key, "clue.disguised_module");
  EXPECT_EQ(with_unit.trace[0].node, f.state.organs[0].input_a);
  EXPECT_EQ(with_unit.trace[3].key, "trace.beam");
  // The beam closes the trace and its value is the number of clues gathered before it.
  EXPECT_EQ(with_unit.trace[3].value, "3");
  EXPECT_FLOAT_EQ(with_unit.weight, 0.76f);
  EXPECT_EQ(f.state.round_events[1].trace[0].node, std::nullopt);
}

// A start told by the trace is known to be new without a former reading to compare with, so the
// first round's rule does not hold it back. The counts add up to two: winword.exe, which comes
// from the table, is not judged.
TEST(StartedPrograms, TheTracesStartsAreJudgedFromTheFirstRound) {
  PerceptionFixture f;
  f.state.round.trace_channel = std::make_shared<organs::TraceChannel>();
  f.system->rows = {row(10, "winword.exe")};
  f.state.round.tracage_en_attente.push_back(
      organs::ProcessStart{"powershell.exe", 30, 10, {true, true, false, false, false}});
  f.state.round.tracage_en_attente.push_back(organs::ProcessStart{"calc.exe", 31, 10, {}});
  f.pass();
  EXPECT_EQ(f.state.census.judged, (std::array<std::uint64_t, 3>{0, 1, 1}));
  // The event comes in the very round of the start, unlike the suspects that first wait for a
  // reading of their file.
  EXPECT_EQ(f.event_keys(), (std::vector<std::string_view>{"event.unusual_regime"}));
  EXPECT_TRUE(f.state.tables.nouveaux_venus.contains("powershell.exe"));
}

// Pid 8 has entries in each of these tables but no row in the reading, which is enough to end it,
// even in a first round. Pid 7 is listed and keeps its consent.
TEST(ProcessWatch, PruningAndConsentsFollowTheRunningProcesses) {
  PerceptionFixture f;
  f.state.round.trace_channel = std::make_shared<organs::TraceChannel>();
  f.system->rows = {row(7, "Backup.EXE")};
  f.state.accords[7] = "Sauvegarde";
  f.state.accords[8] = "Parti";
  f.state.tables.accords_dits = {7, 8};
  f.state.tables.drapeaux_modules[8] = {true, false};
  organs::tag_process_organe(f.state.tables.soupcons, 8, "gone.exe", "fichiers");
  // What the trace told of the process that ended, with no record of a start
  // to come and clear it when its pid is given again.
  f.state.tables.trap_touches[8] = {.decoy_kinds = {0}, .keep_alive = 100, .many_files = true};
  f.state.tables.sondes_dites = {8};
  f.state.tables.rafales_processus[8] = {.paths = {"c:\\users\\u\\documents\\a.txt"}, .keep_alive = 50};
  f.state.tables.rafales_dites = {8};
  // The flow's key opens with the pid, and pruning goes by that first number.
  f.state.tables.flux_recents[{8, 443, 203, 0}] = 0;
  f.pass();
  // Label and path are both stored in lower case. Ended consents are erased before the rest are
  // tied to programs, so the one of pid 8 leaves no pair behind.
  EXPECT_EQ(f.state.tables.accords_programmes,
            (std::set<std::pair<std::string, std::string>>{{"sauvegarde", "c:\\apps\\backup.exe"}}));
  EXPECT_EQ(f.state.accords.size(), 1u);
  EXPECT_EQ(f.state.tables.accords_dits, (std::set<std::uint32_t>{7}));
  EXPECT_TRUE(f.state.tables.drapeaux_modules.empty());
  EXPECT_TRUE(f.state.tables.soupcons.empty());
  EXPECT_TRUE(f.state.tables.trap_touches.empty());
  EXPECT_TRUE(f.state.tables.sondes_dites.empty());
  EXPECT_TRUE(f.state.tables.rafales_processus.empty());
  EXPECT_TRUE(f.state.tables.rafales_dites.empty());
  EXPECT_TRUE(f.state.tables.flux_recents.empty());
}

// Levels are counted from the parent. Pid 52 reaches 50 at the second one, through 51. Pid 65 uses
// up its four on 64, 63, 62 and 61, one short of 50, so it stays out. The differing capitals check
// that names are compared without regard to case.
TEST(ProcessWatch, OwnProcessesIncludeTheConsolesWebViewsUpToFourLevels) {
  PerceptionFixture f;
  f.state.own_programs = {"quorv-guard.exe", "Quorvane.exe"};
  f.system->rows = {row(900, "quorv-guard.exe"),
                    row(50, "quorvane.exe"),
                    row(51, "broker.exe", 50),
                    row(52, "msedgewebview2.exe", 51),
                    row(61, "a.exe", 50),
                    row(62, "b.exe", 61),
                    row(63, "c.exe", 62),
                    row(64, "d.exe", 63),
                    row(65, "MsEdgeWebView2.exe", 64)};
  // Pid 65 gets a cost as well, so counting it by mistake would show in the memory total as 4 MiB
  // instead of 3.
  for (std::uint32_t pid : {900u, 50u, 52u, 65u}) f.system->costs[pid] = {0, 1024 * 1024};
  f.pass();
  EXPECT_EQ(f.state.census.own.processes, 3u);
  EXPECT_DOUBLE_EQ(f.state.census.own.memory_mb, 3.0);
  EXPECT_DOUBLE_EQ(f.state.census.own.guard_memory_mb, 1.0);
  EXPECT_DOUBLE_EQ(f.state.own_memory_mb, 1.0);
}

// The console's window is an Edge it starts on a profile folder of its own;
// the user's Edge windows, and an Edge the console opened on the user's
// profile, are not the product's.
TEST(ProcessWatch, OwnProcessesIncludeTheConsolesEdgeWindowAndNoOtherEdge) {
  const std::string console_profile =
      R"("C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe" --app="http://127.0.0.1:4242/" )"
      R"(--user-data-dir="C:\Users\u\AppData\Local\com.quorvane.console\EdgeProfile" --no-first-run)";
  const std::string user_profile = R"("msedge.exe" --single-argument https://example.test/)";
  PerceptionFixture f;
  f.state.own_programs = {"quorv-guard.exe", "Quorvane.exe"};
  // Pids 71 and 72 name no profile themselves and count through 70, which names it and was started
  // by the console. Pid 80 has the right parent but the user's profile, with 81 below it. Pid 90
  // names the right profile but descends from explorer.exe, so it and 91 fail too: both conditions
  // are needed.
  f.system->rows = {row(900, "quorv-guard.exe"),
                    row(50, "Quorvane.exe"),
                    row(70, "msedge.exe", 50, console_profile),
                    row(71, "msedge.exe", 70, "msedge.exe --type=renderer"),
                    row(72, "msedge.exe", 71, "msedge.exe --type=utility"),
                    row(80, "msedge.exe", 50, user_profile),
                    row(81, "msedge.exe", 80, "msedge.exe --type=renderer"),
                    row(3, "explorer.exe"),
                    row(90, "msedge.exe", 3, console_profile),
                    row(91, "MSEDGE.EXE", 90, "msedge.exe --type=gpu-process")};
  for (const organs::ProcessTableEntry &process : f.system->rows) f.system->costs[process.pid] = {0, 1024 * 1024};
  f.pass();
  EXPECT_EQ(f.state.census.own.processes, 5u) << "the guard, the console and its window's three processes";
  EXPECT_DOUBLE_EQ(f.state.census.own.console_memory_mb, 4.0);
}

TEST(OwnCost, CpuSharesOverWindowsOfFifteenSeconds) {
  OwnCost own;
  const Instant start{};
  measure_own_cpu(own, {{900, 0}, {50, 0}}, start, 900, 2);
  EXPECT_EQ(own.cpu_percent, std::nullopt);
  // A call that comes too early changes nothing, not even the stored times. The next one still
  // measures from the first sample, so the large value given here leaves no trace in its result.
  measure_own_cpu(own, {{900, 100'000'000}, {50, 0}}, start + 14s, 900, 2);
  EXPECT_EQ(own.cpu_percent, std::nullopt) << "14 s is too short a window";
  // 3 s of guard time and 1.5 s of console time over 15 s on two processors.
  measure_own_cpu(own, {{900, 30'000'000}, {50, 15'000'000}}, start + 15s, 900, 2);
  EXPECT_FLOAT_EQ(*own.cpu_percent, 15.0f);
  EXPECT_FLOAT_EQ(*own.guard_cpu_percent, 10.0f);
  EXPECT_FLOAT_EQ(*own.console_cpu_percent, 5.0f);
  // The guard gained 40 s of processor time in a window of 15 s on one processor, about 267
  // percent before the cap. The console's time fell from 15,000,000 to 0; taken as an unsigned
  // difference it would be enormous.
  measure_own_cpu(own, {{900, 30'000'000 + 400'000'000}, {50, 0}}, start + 30s, 900, 1);
  EXPECT_FLOAT_EQ(*own.cpu_percent, 100.0f) << "capped; a time gone backwards counts 0";
}

TEST(PublisherChecks, AQueueOf256AndEachRoundReadsTheFourOldest) {
  organs::Signatures signatures;
  for (int i = 0; i < 256; ++i) queue_publisher_check(signatures, "p" + std::to_string(i));
  // Neither of these two calls changes the queue: it is full when "late" arrives, which is dropped
  // without pushing an older path out, and "p3" is waiting in it already.
  queue_publisher_check(signatures, "late");
  queue_publisher_check(signatures, "p3");
  EXPECT_EQ(signatures.pending.size(), 256u);
  EXPECT_EQ(signatures.pending.back().path, "p255");
  signatures.pending.clear();
  signatures.reading = {{.path = "p1"}};
  queue_publisher_check(signatures, "p1");
  EXPECT_TRUE(signatures.pending.empty()) << "read already";

  PerceptionFixture f;
  for (std::uint32_t pid = 1; pid <= 6; ++pid) f.system->rows.push_back(row(pid, "p" + std::to_string(pid) + ".exe"));
  f.system->signers["C:\\Apps\\p6.exe"] = "Editeur";
  f.pass();
  EXPECT_EQ(f.system->signer_checks,
            (std::vector<std::string>{"C:\\Apps\\p1.exe", "C:\\Apps\\p2.exe", "C:\\Apps\\p3.exe", "C:\\Apps\\p4.exe"}));
  // The two paths left over are read in the next round, and a finding reaches the process facts a
  // round after its reading, so several passes are needed before pid 6 shows its signer.
  for (int round = 0; round < 3; ++round) f.pass();
  EXPECT_EQ(f.system->signer_checks.size(), 6u) << "each path is checked once";
  EXPECT_EQ(organs::facts_of_pid(f.state.round.perception.process_memory, 6)->publisher.signer, "Editeur");
}

// A signed program met before four programs whose files cannot be read: those
// are found neither signed nor system programs, once, and the signed one is
// read all the same. The finding stands until the file's identity changes.
TEST(PublisherChecks, UnreadableFilesAreFoundUnsignedOnceAndKeepNoPathWaiting) {
  PerceptionFixture f;
  f.system->rows = {row(1, "signed.exe")};
  f.system->signers["C:\\Apps\\signed.exe"] = "Editeur";
  for (std::uint32_t pid = 2; pid <= 5; ++pid) {
    f.system->rows.push_back(row(pid, "locked" + std::to_string(pid) + ".exe"));
    f.system->unreadable.insert(*f.system->rows.back().exe);
    // The locked files do have a signer in the fake system, so finding none for them proves that
    // the failed reading decided it.
    f.system->signers[*f.system->rows.back().exe] = "Editeur";
  }
  const auto publisher = [&](std::uint32_t pid) {
    // Gives a copy of the finding as it stands at the call. The pid must be one that a pass has
    // listed, since the lookup gives null for an unknown one.
    return organs::facts_of_pid(f.state.round.perception.process_memory, pid)->publisher;
  };
  for (int round = 0; round < 6; ++round) f.pass();
  EXPECT_TRUE(publisher(1).checked);
  EXPECT_EQ(publisher(1).signer, "Editeur");
  for (std::uint32_t pid = 2; pid <= 5; ++pid) {
    EXPECT_TRUE(publisher(pid).checked) << pid;
    EXPECT_EQ(publisher(pid).signer, std::nullopt) << pid;
  }
  EXPECT_EQ(std::ranges::count(f.system->readings, "C:\\Apps\\locked2.exe"), 1) << "tried once";
  EXPECT_TRUE(f.state.tables.signatures.pending.empty());

  // Another process of an unchanged locked file takes the finding without a
  // new attempt; once the file changes, a new process's file is read again.
  const std::string locked = "C:\\Apps\\locked2.exe";
  f.system->rows.push_back(row(12, "locked2.exe"));
  // The file could be read from here on, but its identity is the same, so the earlier finding is
  // reused and pid 12 is shown without a signer.
  f.system->unreadable.erase(locked);
  for (int round = 0; round < 3; ++round) f.pass();
  EXPECT_TRUE(publisher(12).checked);
  EXPECT_EQ(publisher(12).signer, std::nullopt);
  EXPECT_EQ(std::ranges::count(f.system->readings, locked), 1);

  f.system->identities[locked] = {2, 2, 2};
  f.system->rows.push_back(row(13, "locked2.exe"));
  for (int round = 0; round < 3; ++round) f.pass();
  // The new identity makes the old finding void for pid 13 alone. Pid 2 was started from the file
  // as it was before, so it keeps its own.
  EXPECT_EQ(publisher(13).signer, "Editeur");
  EXPECT_EQ(publisher(2).signer, std::nullopt) << "a running process keeps what its file held";
}

}  // namespace
}  // namespace quorv::substrate
