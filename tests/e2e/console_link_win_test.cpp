// The console's link against the real guard in console mode, its process
// given the access list it has as a service: the link runs in a test program
// copied beside the guard as Quorvane.exe, as the administrator and as a
// standard user, and against a program that only took the pipe's name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "guard/hardening.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/standard_user.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;

struct LinkSummary {
  int up = -1;
  int reconnects = -1;
  int snapshots = -1;
  std::string unknown_caller;
};

LinkSummary summary_of(const std::string& out) {
  static const std::regex line(R"(up=(\d) reconnects=(\d+) snapshots=(\d+) unknown_caller=(\S+))");
  std::smatch m;
  LinkSummary s;
  if (std::regex_search(out, m, line)) s = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), m[4]};
  return s;
}

bool has_line(const std::string& out, const std::string& wanted) {
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l == wanted) return true;
  }
  return false;
}

// A folder holding the guard and the link driver named as the console.
class ConsoleFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = fs::path(temp) / ("quorv-lien-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_ / "appdata");
    fs::copy_file(testing::program_from_env("QUORV_GUARD_EXE"), folder_ / "quorv-guard.exe",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(testing::program_from_env("QUORV_CONSOLE_LINK_DRIVER"), folder_ / "Quorvane.exe",
                  fs::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // `length`: "ticks:<n>", a run a busy machine only makes slower, or another
  // length the link driver takes.
  static testing::ChildResult run_console(const std::string& length, bool wine_any_account,
                                          testing::RunAs account = testing::RunAs::Self) {
    std::map<std::string, std::string> env;
    if (wine_any_account) env["QUORV_WINE_GUARD_ANY_ACCOUNT"] = "1";
    return testing::run_program((folder_ / "Quorvane.exe").string(), {length}, env, account);
  }

  static inline fs::path folder_;
};

class ConsoleLinkToGuard : public ConsoleFolder {
 protected:
  static void SetUpTestSuite() {
    if (testing::unsandboxed_user_folder()) return;  // SetUp says why; the guard would plant traps
    ConsoleFolder::SetUpTestSuite();
    guard_ = new testing::RunningProgram((folder_ / "quorv-guard.exe").string(), {},
                                         {{"APPDATA", (folder_ / "appdata").string()}});
    ready_ = guard_->wait_for_output("le substrat veille");
    if (ready_) testing::give_process_access_list(guard_->process(), guard::kProcessSddl);
  }
  static void TearDownTestSuite() {
    delete guard_;
    guard_ = nullptr;
    ConsoleFolder::TearDownTestSuite();
  }
  void SetUp() override {
    QUORV_ASSERT_SANDBOXED();
    ASSERT_TRUE(ready_) << guard_->output();
  }

  static inline testing::RunningProgram* guard_ = nullptr;
  static inline bool ready_ = false;
};

TEST_F(ConsoleLinkToGuard, AStandardUserMayNotOpenTheHardenedGuard) {
  EXPECT_FALSE(testing::standard_user_may_query(guard_->pid()));
}

TEST_F(ConsoleLinkToGuard, TheConsoleIsServedSnapshotsFiveTimesASecondAndItsAnswerIsDeposited) {
  for (const testing::RunAs account : {testing::RunAs::StandardUser, testing::RunAs::Self}) {
    const char* who = account == testing::RunAs::Self ? "administrator" : "standard user";
    const auto run = run_console("ticks:20", true, account);
    const LinkSummary s = summary_of(run.out);
    EXPECT_EQ(s.up, 1) << who << "\n" << run.out;
    EXPECT_EQ(s.reconnects, 1) << who << "\n" << run.out;
    // Recognised as the console: only the console is given the snapshot, and the
    // guard saw no unknown caller.
    EXPECT_EQ(s.unknown_caller, "false") << who << "\n" << run.out;
    // One snapshot a tick at most, however long the ticks take; the first
    // replies may come before any publication.
    EXPECT_GE(s.snapshots, 12) << who << "\n" << run.out;
    EXPECT_LE(s.snapshots, 20) << who << "\n" << run.out;
    EXPECT_TRUE(has_line(run.out, "Answer -> Deposited")) << who << "\n" << run.out;
    EXPECT_TRUE(has_line(run.out, "Presence -> Deposited")) << who << "\n" << run.out;
  }
}

TEST_F(ConsoleLinkToGuard, AGuardThatDoesNotRunAsTheSystemAccountHearsNothing) {
  // Under Wine the guard runs as the user, so without the test switch it fails the check.
  const auto run = run_console("ticks:10", false);
  const LinkSummary s = summary_of(run.out);
  EXPECT_EQ(s.up, 0) << run.out;
  EXPECT_EQ(s.reconnects, 0) << run.out;
  EXPECT_EQ(run.out.find("->"), std::string::npos) << run.out;
}

// A console started while sixteen programs, two callers each (more than the
// guard serves at once), come back to the pipe as soon as they leave it, half
// of them pinging, half of them silent, links at once.
TEST_F(ConsoleLinkToGuard, AConsoleStartedDuringAFloodOfReconnectingUnknownProgramsLinks) {
  std::vector<std::unique_ptr<testing::RunningProgram>> flood;
  for (int i = 0; i < 16; ++i)
    flood.push_back(std::make_unique<testing::RunningProgram>(
        testing::program_from_env("QUORV_CHANNEL_CLIENT"),
        std::vector<std::string>{i % 2 ? "@ping-every:0:1000000:2" : "@hold:2"}));
  for (std::size_t i = 0; i < flood.size(); ++i)
    ASSERT_TRUE(flood[i]->wait_for_output(i % 2 ? "first answer" : "first hold")) << flood[i]->output();

  const auto run = run_console("ticks:40", true);
  const LinkSummary s = summary_of(run.out);
  EXPECT_EQ(s.up, 1) << run.out;
  EXPECT_TRUE(has_line(run.out, "Answer -> Deposited")) << run.out;
  std::smatch linked;
  ASSERT_TRUE(std::regex_search(run.out, linked, std::regex(R"(linked after (\d+) ms)"))) << run.out;
  std::printf("the console linked after %s ms\n", linked[1].str().c_str());
  for (const auto& flooder : flood) EXPECT_TRUE(flooder->running()) << "the flood went on throughout";
}

// A guard that stops answering keeps its pipe: the linked console and a
// probe that comes then give up waiting for a reply at their deadlines.
TEST_F(ConsoleFolder, AGuardThatStopsAnsweringIsLeftAtTheReplyDeadline) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants traps in the user's folders
  testing::RunningProgram guard((folder_ / "quorv-guard.exe").string(), {},
                                {{"APPDATA", (folder_ / "appdata").string()}});
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
  const std::map<std::string, std::string> env{{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}};
  // It runs until an exchange fails, however long it takes to link.
  testing::RunningProgram console((folder_ / "Quorvane.exe").string(), {"until-failed"}, env);
  ASSERT_TRUE(console.wait_for_output("linked after")) << console.output();
  using Suspend = LONG(NTAPI*)(HANDLE);
  const auto suspend = reinterpret_cast<Suspend>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSuspendProcess")));
  ASSERT_NE(suspend, nullptr);
  ASSERT_EQ(suspend(guard.process()), 0);

  // Without a deadline either would wait for ever, and the test would end at
  // CTest's time-out.
  testing::RunningProgram probe((folder_ / "quorv-guard.exe").string(), {"--sonde"}, env);
  EXPECT_EQ(probe.wait_for_exit(), 1u) << probe.output();
  EXPECT_TRUE(has_line(probe.output(), "substrat: canal : le correspondant est reste muet trop longtemps"))
      << probe.output();

  console.wait_for_exit();
  EXPECT_EQ(summary_of(console.output()).up, 0) << console.output();
  EXPECT_NE(console.output().find(" -> <failed>"), std::string::npos) << console.output();
}

// A console frozen while it holds the console's seat (suspended, as a debugger
// or another program could) is let go once it has said nothing for a few
// seconds: the probe reads the guard's state again, the silence is journalled,
// and the console, woken, links again on its own. Before the freeze it talked
// for longer than that silence without being cut.
TEST_F(ConsoleFolder, AFrozenConsoleLosesItsSeatAndLinksAgainWhenItWakes) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants traps in the user's folders
  const testing::ScratchFolder root(testing::temp_folder_named("quorv-console-gelee"));
  fs::create_directories(root / "appdata");
  fs::create_directories(root / "programdata");
  const std::map<std::string, std::string> places{{"APPDATA", (root / "appdata").string()},
                                                  {"ProgramData", (root / "programdata").string()}};
  testing::RunningProgram guard((folder_ / "quorv-guard.exe").string(), {}, places);
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
  std::map<std::string, std::string> env = places;
  env["QUORV_WINE_GUARD_ANY_ACCOUNT"] = "1";
  // Ticks, not seconds: the time it spends frozen does not shorten its run.
  testing::RunningProgram console((folder_ / "Quorvane.exe").string(), {"ticks:150"}, env);
  ASSERT_TRUE(console.wait_for_output("linked after")) << console.output();
  // Talking for longer than the silence the guard allows a console (10 s):
  // sixty snapshots asked for, one a tick of 200 ms at the least.
  const std::size_t linked = console.output().find("linked after");
  testing::wait_until("twelve seconds of the console's ticks", [&] {
    const std::string out = console.output();
    int asked = 0;
    for (auto at = out.find("Frame -> ", linked); at != std::string::npos; at = out.find("Frame -> ", at + 1)) ++asked;
    return asked >= 60 || !console.running();
  });
  const std::string before_freeze = console.output();
  EXPECT_EQ(before_freeze.find("<failed>"), std::string::npos) << before_freeze;

  using ProcessCall = LONG(NTAPI*)(HANDLE);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto suspend =
      reinterpret_cast<ProcessCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSuspendProcess")));
  const auto resume = reinterpret_cast<ProcessCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtResumeProcess")));
  ASSERT_NE(suspend, nullptr);
  ASSERT_NE(resume, nullptr);
  ASSERT_EQ(suspend(console.process()), 0);
  const auto frozen = std::chrono::steady_clock::now();

  int told_busy = 0;
  std::string read_state;
  const auto waited = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - frozen);
  };
  // A seat kept for ever keeps the probe told busy until CTest's time-out.
  testing::wait_until("a probe that reads the guard's state", [&] {
    const auto probe = testing::run_program((folder_ / "quorv-guard.exe").string(), {"--sonde"}, env);
    if (has_line(probe.out, "substrat: en marche, canal occupe")) ++told_busy;
    if (has_line(probe.out, "--- le substrat ---")) read_state = probe.out;
    return !read_state.empty();
  });
  std::printf("a probe read the guard's state %lld ms after the console froze, told busy %d times before\n",
              static_cast<long long>(waited().count()), told_busy);

  ASSERT_EQ(resume(console.process()), 0);
  EXPECT_EQ(console.wait_for_exit(), 0u) << console.output();
  const std::string after_freeze = console.output().substr(before_freeze.size());
  const auto broken = after_freeze.find("<failed>");
  ASSERT_NE(broken, std::string::npos) << after_freeze;
  EXPECT_NE(after_freeze.find("Presence -> Deposited", broken), std::string::npos) << after_freeze;
  const LinkSummary s = summary_of(console.output());
  EXPECT_EQ(s.up, 1) << console.output();
  EXPECT_EQ(s.reconnects, 2) << console.output();

  const fs::path journal_file = root / "programdata" / "Quorvane" / "journal" / "journal.jsonl";
  testing::wait_until("the console's silence in the journal", [&] {
    std::ifstream in(journal_file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (line.find("\"event.console_silent\"") != std::string::npos) return true;
    return false;
  });
}

// The console's stop ends the guard's loop: the guard's process ends with it,
// and the console calls the guard not running within a few seconds.
TEST_F(ConsoleFolder, AStoppedGuardEndsItsProcessAndTheConsoleSeesItStale) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants traps in the user's folders
  testing::RunningProgram guard((folder_ / "quorv-guard.exe").string(), {},
                                {{"APPDATA", (folder_ / "appdata").string()}});
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();

  std::map<std::string, std::string> env{{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}};
  // It runs until it calls the guard stale, however long it takes to link.
  const auto run = testing::run_program((folder_ / "Quorvane.exe").string(), {"until-stale", "arret"}, env);
  EXPECT_TRUE(has_line(run.out, "Arret -> Deposited")) << run.out;
  EXPECT_TRUE(guard.wait_for_output("le substrat s'est arrete.")) << guard.output();
  EXPECT_EQ(guard.wait_for_exit(), 0u) << guard.output();
  EXPECT_TRUE(has_line(run.out, "stale=true")) << run.out;
}

TEST_F(ConsoleFolder, AProgramServingThePipeNameInsteadOfTheGuardHearsNothing) {
  const struct {
    const char* name;
    testing::RunAs squatter;
    testing::RunAs console;
  } cases[] = {
      {"a standard user's squatter", testing::RunAs::StandardUser, testing::RunAs::StandardUser},
      {"an administrator's squatter", testing::RunAs::Self, testing::RunAs::Self},
  };
  for (const auto& c : cases) {
    testing::RunningProgram squatter(testing::program_from_env("QUORV_PIPE_SQUATTER"), {"record"}, {}, c.squatter);
    ASSERT_TRUE(squatter.wait_for_output("ready")) << c.name << "\n" << squatter.output();
    const auto run = run_console("ticks:10", true, c.console);
    const LinkSummary s = summary_of(run.out);
    EXPECT_EQ(s.up, 0) << c.name << "\n" << run.out;
    EXPECT_EQ(s.reconnects, 0) << c.name << "\n" << run.out;
    EXPECT_EQ(run.out.find("->"), std::string::npos) << c.name << "\n" << run.out;
    // The console did open the pipe, and went without a byte.
    EXPECT_TRUE(squatter.wait_for_output("connection: ")) << c.name << "\n" << squatter.output();
    std::istringstream lines(squatter.output());
    for (std::string l; std::getline(lines, l);) {
      if (l.starts_with("connection")) {
        EXPECT_TRUE(l.starts_with("connection: 0 bytes")) << c.name << "\n" << squatter.output();
      }
    }
  }
}

}  // namespace
}  // namespace quorv
