// The guard in console mode runs its substrate loop: the start events reach
// the journal, and the stop event ends the loop with the journal written out.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "journal/chain_check.hpp"
#include "journal/entree_reader.hpp"
#include "sys/handle.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/console_frame.hpp"
#include "tests/support/guard_stop.hpp"
#include "tests/support/process_threads.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {

std::string guard() { return testing::program_from_env("QUORV_GUARD_EXE"); }

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> journal_keys(const std::string& text) {
  std::vector<std::string> keys;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (auto entry = journal::deserialize_entree(line)) keys.push_back(entry->key);
  return keys;
}

TEST(SubstrateLoop, StartEventsThenAStopThatLeavesTheJournalWhole) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  const testing::ScratchFolder scratch(testing::temp_folder_named("quorv-loop"));
  const std::filesystem::path& root = scratch.path();
  std::filesystem::create_directories(root / "appdata");
  std::filesystem::create_directories(root / "programdata");
  const std::map<std::string, std::string> env{{"APPDATA", (root / "appdata").string()},
                                               {"ProgramData", (root / "programdata").string()}};
  const auto journal_file = root / "programdata" / "Quorvane" / "journal" / "journal.jsonl";

  auto running = std::make_unique<testing::RunningProgram>(guard(), std::vector<std::string>{}, env);
  ASSERT_TRUE(running->wait_for_output("le substrat veille")) << running->output();

  std::vector<std::string> keys;
  testing::wait_until("three journal entries", [&] {
    keys = journal_keys(read(journal_file));
    return keys.size() >= 3;
  });
  // A fresh station: no earlier run, no vault yet, so no other start event.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
            (std::vector<std::string>{"event.journal_ready", "event.distress_delegated", "event.hardening"}));

  testing::stop_guard(guard(), env);
  // In console mode the process ends with its substrate; a clean stop is exit code 0.
  EXPECT_EQ(running->wait_for_exit(), 0u);

  // A caller the loop would journal if it still ran; the loop, which writes the
  // journal, has ended, so nothing can come after this call.
  testing::run_program(testing::program_from_env("QUORV_CHANNEL_CLIENT"), {"--no-retry", "\"Version\""}, env);

  const std::string text = read(journal_file);
  const auto entries = journal_keys(text);
  for (const std::string& key : entries) EXPECT_NE(key, "event.channel_unknown_caller");
  EXPECT_EQ(journal::verify_chain(text), journal::SealCheck(journal::SealIntact{entries.size()}));

  // The vault made at that start was saved at once: a restart within the first
  // minute finds it, and raises no "vault erased" over the journal left behind.
  EXPECT_TRUE(std::filesystem::exists(root / "appdata" / "Quorvane" / "baseline.bin"));
  // The loop has ended, and the process with it: the machine's one guard place is free.
  EXPECT_TRUE(running->wait_for_output("le substrat s'est arrete.")) << running->output();
  testing::wait_until("the guard's process to end", [&] { return !running->running(); });
  EXPECT_FALSE(std::filesystem::exists(root / "appdata" / "Quorvane" / "veille.marque"));
  running.reset();
  {
    testing::RunningProgram again(guard(), {}, env);
    ASSERT_TRUE(again.wait_for_output("le substrat veille")) << again.output();
    testing::wait_until("the second start's journal entries", [&] {
      keys = journal_keys(read(journal_file));
      return std::ranges::count(keys, "event.hardening") >= 2;
    });
    EXPECT_EQ(std::ranges::count(keys, "event.hardening"), 2);
    EXPECT_EQ(std::ranges::count(keys, "event.guard_killed"), 0) << "the stop was asked for";
    EXPECT_EQ(std::ranges::count(keys, "event.vault_erased"), 0);
    testing::run_program(guard(), {"--arrete"}, env);
  }
}

TEST(SubstrateLoop, ACutLeftByAnEarlierRunIsLiftedAtStart) {
  const testing::ScratchFolder scratch(testing::temp_folder_named("quorv-cut-left"));
  const std::filesystem::path& root = scratch.path();
  std::filesystem::create_directories(root / "appdata" / "Quorvane");
  std::filesystem::create_directories(root / "programdata");
  const std::map<std::string, std::string> env{{"APPDATA", (root / "appdata").string()},
                                               {"ProgramData", (root / "programdata").string()}};
  const auto marker = root / "appdata" / "Quorvane" / "isolement.marque";
  const auto journal_file = root / "programdata" / "Quorvane" / "journal" / "journal.jsonl";
  std::ofstream(marker, std::ios::binary) << "isolement en cours\n"
                                             "regle\tQuorvane - isolement (sortant) - a.exe\t"
                                             "Quorvane - isolement (entrant) - a.exe\n"
                                             "regle\tQuorvane - isolement (sortant) - b.exe\t"
                                             "Quorvane - isolement (entrant) - b.exe\n";

  testing::RunningProgram running(guard(), {}, env);
  ASSERT_TRUE(running.wait_for_output("le substrat veille")) << running.output();
  std::optional<journal::Entree> recovered;
  testing::wait_until("the journal's entry of the lifted cut", [&] {
    std::istringstream lines(read(journal_file));
    for (std::string line; std::getline(lines, line);)
      if (auto entry = journal::deserialize_entree(line); entry && entry->key == "event.isolation_recovered")
        recovered = *entry;
    return recovered.has_value();
  });
  testing::run_program(guard(), {"--arrete"}, env);

  // Wine's netsh says every deletion worked: four rules lifted, and the marker gone.
  EXPECT_EQ(recovered->value, "4");
  EXPECT_EQ(recovered->organ, "riposte");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A settings file that cannot be written: the witness period is journalled,
// then said not kept, and the snapshot says the settings lack it; after a
// restart the page shows what the file really kept. Wine lets its programs
// replace a read-only file, so the file is held open without delete sharing,
// which keeps it from being replaced on either system.
TEST(SubstrateLoop, AChangeTheVaultCannotKeepIsSaidAndGoneAfterARestart) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  const testing::ScratchFolder scratch(testing::temp_folder_named("quorv-vault-held"));
  const std::filesystem::path& root = scratch.path();
  std::filesystem::create_directories(root / "appdata");
  std::filesystem::create_directories(root / "programdata");
  std::filesystem::create_directories(root / "bin");
  // The guard answers settings only from its console: the program named so beside it.
  const std::string own_guard = (root / "bin" / "quorv-guard.exe").string();
  const std::string console = (root / "bin" / "Quorvane.exe").string();
  std::filesystem::copy_file(guard(), own_guard);
  std::filesystem::copy_file(testing::program_from_env("QUORV_CHANNEL_CLIENT"), console);
  const std::map<std::string, std::string> env{{"APPDATA", (root / "appdata").string()},
                                               {"ProgramData", (root / "programdata").string()}};
  const auto vault = root / "appdata" / "Quorvane" / "baseline.bin";
  const auto journal_file = root / "programdata" / "Quorvane" / "journal" / "journal.jsonl";
  {
    testing::RunningProgram running(own_guard, {}, env);
    ASSERT_TRUE(running.wait_for_output("le substrat veille")) << running.output();
    testing::wait_until("the first start's vault", [&] { return std::filesystem::exists(vault); });
    const sys::Handle held(CreateFileW(vault.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held) << GetLastError();
    const auto deposited = testing::run_program(console, {"{\"Temoin\":{\"jours\":30}}"}, env);
    EXPECT_NE(deposited.out.find("\"Deposited\""), std::string::npos) << deposited.out;
    std::vector<std::string> keys;
    testing::wait_until("the witness period and its fate in the journal", [&] {
      keys = journal_keys(read(journal_file));
      return std::ranges::count(keys, "event.settings_not_kept") > 0;
    });
    const auto started = std::ranges::find(keys, "event.witness_started");
    ASSERT_NE(started, keys.end());
    EXPECT_EQ(*(started + 1), "event.settings_not_kept");
    const auto unsaved_said = [](const std::string& frame) {
      return frame.find("settings_unsaved") != std::string::npos &&
             frame.find("settings_unsaved\\\":null") == std::string::npos;
    };
    const std::string frame =
        testing::console_frame_showing(console, "the settings said not kept in the snapshot", unsaved_said, env);
    EXPECT_TRUE(unsaved_said(frame)) << frame;
    testing::stop_guard(own_guard, env);
    running.wait_for_exit();
  }
  testing::RunningProgram again(own_guard, {}, env);
  ASSERT_TRUE(again.wait_for_output("le substrat veille")) << again.output();
  // Every snapshot of the restarted guard comes after the restart: its first is judged.
  const std::string frame = testing::console_frame_showing(
      console, "the restarted guard's snapshot",
      [](const std::string& frame) { return frame.find("temoin_secondes") != std::string::npos; }, env);
  EXPECT_NE(frame.find("temoin_secondes\\\":null"), std::string::npos) << frame;
  testing::stop_guard(own_guard, env);
}

}  // namespace
}  // namespace quorv