// A distress press sent by the console reaches the real guard: the reaction is
// journalled, the emergency report is left in the data folder and the snapshot
// asks the console to come to the front. The console runs as a standard user,
// the guard's process closed to it as in service mode.
#include <windows.h>
// (windows.h first)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guard/hardening.hpp"
#include "journal/entree_reader.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/console_frame.hpp"
#include "tests/support/probe_ticks.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/standard_user.hpp"
#include "tests/support/ticker_lines.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool journal_has(const fs::path& file, const std::string& key) {
  std::istringstream lines(read(file));
  for (std::string line; std::getline(lines, line);)
    if (auto entry = journal::deserialize_entree(line); entry && entry->key == key) return true;
  return false;
}

// A folder of its own for one guard run: the guard and a client placed beside
// it as its console, with the data folders the guard writes to.
struct GuardFolder {
  explicit GuardFolder(std::string_view name) : scratch(testing::temp_folder_named(name)), root(scratch.path()) {
    fs::create_directories(root / "appdata");
    fs::create_directories(root / "programdata");
    fs::copy_file(testing::program_from_env("QUORV_GUARD_EXE"), root / "quorv-guard.exe");
    fs::copy_file(testing::program_from_env("QUORV_CHANNEL_CLIENT"), root / "Quorvane.exe");
    env = {{"APPDATA", (root / "appdata").string()}, {"ProgramData", (root / "programdata").string()}};
  }
  testing::ScratchFolder scratch;
  fs::path root;
  std::map<std::string, std::string> env;
};

TEST(DistressAcrossProcesses, TheConsolesPressIsJournalledReportedAndSurfaced) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  const GuardFolder folder("quorv-detresse");
  const fs::path& root = folder.root;
  const auto& env = folder.env;
  const fs::path journal_file = root / "programdata" / "Quorvane" / "journal" / "journal.jsonl";
  const fs::path report = root / "appdata" / "Quorvane" / "urgence.txt";

  {
    testing::RunningProgram guard((root / "quorv-guard.exe").string(), {}, env);
    ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
    testing::give_process_access_list(guard.process(), guard::kProcessSddl);

    const std::string console = (root / "Quorvane.exe").string();
    testing::run_program(console, {"\"Distress\""}, env, testing::RunAs::StandardUser);
    const auto surfaced = [](const std::string& frame) {
      return frame.find(R"(\"surface\":true)") != std::string::npos;
    };
    const std::string frame = testing::console_frame_showing(console, "the snapshot asking the console to the front",
                                                             surfaced, env, testing::RunAs::StandardUser);
    EXPECT_TRUE(surfaced(frame)) << frame;
    EXPECT_TRUE(fs::exists(report));
    // The journal writer runs on its own thread.
    testing::wait_until("the press in the journal",
                        [&] { return journal_has(journal_file, "event.distress_pressed"); });
    EXPECT_TRUE(read(report).starts_with("Quorvane - diagnostic d'urgence\n")) << read(report);

    testing::run_program((root / "quorv-guard.exe").string(), {"--arrete"}, env);
  }
}

std::vector<std::string> journal_keys(const fs::path& file) {
  std::vector<std::string> keys;
  std::istringstream lines(read(file));
  for (std::string line; std::getline(lines, line);)
    if (auto entry = journal::deserialize_entree(line)) keys.push_back(entry->key);
  return keys;
}

std::size_t count_of(const std::vector<std::string>& keys, std::string_view key) {
  return static_cast<std::size_t>(std::ranges::count(keys, key));
}

// A console that sent a press and froze before reading the reply loses its
// seat once silent for ten seconds, but not its reply: woken, it reads that
// the press was taken, so it has no reason to send it again, and its next word
// has it link anew. Meanwhile the journal says it is silent, not gone; it is
// gone only when its process ends.
TEST(DistressAcrossProcesses, AConsoleFrozenAfterAPressKeepsItsReplyAndIsSilentNotGone) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  const GuardFolder folder("quorv-muette");
  const fs::path& root = folder.root;
  const auto& env = folder.env;
  const fs::path journal_file = root / "programdata" / "Quorvane" / "journal" / "journal.jsonl";
  const fs::path wake = root / "reveil";

  testing::RunningProgram guard((root / "quorv-guard.exe").string(), {}, env);
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
  const auto silent_then_gone = [&](std::size_t silences) {
    std::vector<std::string> keys;
    testing::wait_until("the console's silence in the journal", [&] {
      keys = journal_keys(journal_file);
      return count_of(keys, "event.console_silent") == silences;
    });
    return keys;
  };

  {
    testing::RunningProgram console((root / "Quorvane.exe").string(),
                                    {"@send:\"Distress\"", "@until-file:" + wake.string(), "@read", "\"Ping\""}, env);
    const auto keys = silent_then_gone(1);
    EXPECT_EQ(count_of(keys, "event.app_gone"), 0u) << "a silent console is not gone";
    std::ofstream(wake) << "";
    EXPECT_EQ(console.wait_for_exit(), 0u);
    std::istringstream replies(console.output());
    std::string first;
    std::string second;
    std::getline(replies, first);
    std::getline(replies, second);
    if (first.ends_with('\r')) first.pop_back();
    if (second.ends_with('\r')) second.pop_back();
    EXPECT_EQ(first, "\"Deposited\"") << console.output();
    EXPECT_NE(second, "\"Deposited\"") << "its next word has it link anew\n" << console.output();
  }
  // A console's visit of its own leaves an entry after anything the first one's could.
  testing::run_program((root / "Quorvane.exe").string(), {"\"Ping\""}, env);
  testing::wait_until("the second visit's end in the journal",
                      [&] { return count_of(journal_keys(journal_file), "event.app_gone") >= 1; });
  auto keys = journal_keys(journal_file);
  EXPECT_EQ(count_of(keys, "event.app_gone"), 1u) << "the second visit's alone: the console that woke never left";
  EXPECT_EQ(count_of(keys, "event.distress_pressed"), 1u);

  fs::remove(wake);
  {
    testing::RunningProgram console((root / "Quorvane.exe").string(),
                                    {"@send:\"Ping\"", "@until-file:" + wake.string(), "@read"}, env);
    keys = silent_then_gone(2);
    EXPECT_EQ(count_of(keys, "event.app_gone"), 1u) << "a silent console is not gone";
    ASSERT_TRUE(TerminateProcess(console.process(), 1));
    testing::wait_until("the silent console's end in the journal",
                        [&] { return count_of(journal_keys(journal_file), "event.app_gone") >= 2; });
  }
  testing::run_program((root / "quorv-guard.exe").string(), {"--arrete"}, env);
}

// The guard's main road across processes: a program the guard finds suspect is
// held when the console presses the distress shortcut, asked about, and ended
// without running again when the console answers that it is not the user's.
TEST(DistressAcrossProcesses, AHeldSuspectIsEndedAsTheConsoleAnswers) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  const GuardFolder folder("quorv-reponse");
  const fs::path& root = folder.root;
  const auto& env = folder.env;
  fs::copy_file(testing::program_from_env("QUORV_TICKER_EXE"), root / "worker.exe");
  const auto console = [&](std::vector<std::string> requests) {
    requests.push_back("@sleep:1000");
    requests.push_back("\"Frame\"");
    return testing::run_program((root / "Quorvane.exe").string(), requests, env).out;
  };
  // Whether the snapshot's questions name the pid.
  const auto asked_about = [](const std::string& frame, std::uint32_t pid) {
    const std::size_t from = frame.find(R"(\"questions\":)");
    const std::size_t to = frame.find(R"(\"consents\":)", from);
    if (from == std::string::npos || to == std::string::npos) return false;
    return frame.substr(from, to - from).find(R"(\"pid\":)" + std::to_string(pid) + ",") != std::string::npos;
  };

  {
    testing::RunningProgram guard((root / "quorv-guard.exe").string(), {}, env);
    ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
    // The first round only learns the programs already running: the worker
    // starts once the guard's loop has counted two seconds of ticks, as the
    // probe shows them.
    testing::wait_until(
        "two seconds of the guard's ticks",
        [&] {
          // Under Wine the guard serves from the user's session: the probe accepts it with the test switch.
          auto probe_env = env;
          probe_env["QUORV_WINE_GUARD_ANY_ACCOUNT"] = "1";
          const std::string probe =
              testing::run_program((root / "quorv-guard.exe").string(), {"--sonde"}, probe_env).out;
          const auto ticks = testing::probe_heartbeats(probe);
          return ticks && *ticks >= 120;
        },
        std::chrono::milliseconds(200));
    testing::RunningProgram worker((root / "worker.exe").string(), {"-w", "hidden", "-enc", "ZQBjAGgAbwA="}, env);
    ASSERT_TRUE(worker.wait_for_output("b 1")) << worker.output();

    // The process watch judges it within a round or two; a press then holds it.
    std::string frame;
    testing::wait_until(
        "a press that holds the worker",
        [&] {
          frame = console({"\"Distress\""});
          return asked_about(frame, worker.pid());
        },
        std::chrono::seconds(5));  // the distress cooldown
    const testing::TickerCounts held = testing::ticker_counts(worker.output());
    EXPECT_TRUE(testing::ticker_held(worker)) << "a held program must not run";

    testing::run_program((root / "Quorvane.exe").string(),
                         {R"({"Answer":{"pid":)" + std::to_string(worker.pid()) +
                          R"(,"mine":false,"remember":false,"mot_de_passe":null}})"},
                         env);
    const auto answered = [&](const std::string& frame) {
      return frame.find(R"(\"questions\":)") != std::string::npos && !asked_about(frame, worker.pid());
    };
    frame =
        testing::console_frame_showing((root / "Quorvane.exe").string(), "the answered question gone", answered, env);
    EXPECT_TRUE(answered(frame)) << frame;
    worker.wait_for_exit();
    EXPECT_TRUE(testing::held_since(worker, held)) << "a disowned program ends without running again";

    testing::run_program((root / "quorv-guard.exe").string(), {"--arrete"}, env);
  }
}

}  // namespace
}  // namespace quorv
