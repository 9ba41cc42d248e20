// Programs of the user can write thousands of keys in the consent store of
// their own hive; the guard in console mode must keep its tick, its snapshot
// and its journal while they do.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/support/child_process.hpp"
#include "tests/support/guard_readings.hpp"
#include "tests/support/sandbox.hpp"

namespace quorv {
namespace {
namespace fs = std::filesystem;

const wchar_t* const kStore = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";

// The count the probe prints of the entries the journal lost.
std::optional<long long> journal_lost(const std::string& probe_out) {
  const std::string label = " ecrites, ";
  const std::size_t at = probe_out.find(label);
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(probe_out.substr(at + label.size()));
}

class ConsentStoreFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys; the store is the prefix's
    RegDeleteTreeW(HKEY_CURRENT_USER, kStore);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = fs::path(temp) / ("quorv-consent-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_ / "appdata");
    fs::create_directories(folder_ / "programdata");
    guard_ = folder_ / "quorv-guard.exe";
    fs::copy_file(testing::program_from_env("QUORV_GUARD_EXE"), guard_, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kStore);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path folder_;
  fs::path guard_;
};

TEST_F(ConsentStoreFlood, TwentyFourThousandCameraUsesKeepTheTickTheSnapshotAndTheJournalInBounds) {
  // As a program of the user may write them: each in use, none ever stopped.
  const fs::path reg = folder_ / "flood.reg";
  {
    std::ofstream out(reg, std::ios::binary);
    out << "REGEDIT4\r\n\r\n";
    char name[16];
    for (int i = 0; i < 24'000; ++i) {
      std::snprintf(name, sizeof name, "%05d", i);
      out << "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\"
             "ConsentStore\\webcam\\NonPackaged\\C:#Flood#outil"
          << name << ".exe]\r\n\"LastUsedTimeStart\"=hex(b):00,80,3e,d5,de,b1,9d,01\r\n\r\n";
    }
  }
  const fs::path journal = folder_ / "programdata" / "Quorvane" / "journal";
  const std::map<std::string, std::string> env{{"APPDATA", (folder_ / "appdata").string()},
                                               {"ProgramData", (folder_ / "programdata").string()}};
  const std::string guard_exe = guard_.string();
  testing::RunningProgram guard(guard_exe, {}, env);
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
  // The first reading of the store, at the first round, only records what is
  // in use: the flood comes after it, some ten seconds of ticks in.
  testing::wait_until("ten seconds of ticks", [&] {
    const auto ticks = testing::probe_heartbeats(
        testing::run_program(guard_exe, {"--sonde"}, {{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}}).out);
    return ticks && *ticks >= 600;
  });
  const std::size_t entries_before = testing::journal_entries(journal);

  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  testing::RunningProgram import((fs::path(windows) / "regedit.exe").string(), {"/S", reg.string()});
  const auto started = std::chrono::steady_clock::now();
  const testing::ProbeRun run = testing::probe_until(
      guard_exe, [&] { return std::chrono::steady_clock::now() - started >= std::chrono::seconds(45); });
  const bool imported = !import.running();
  const std::size_t gained = testing::journal_entries(journal) - entries_before;
  const std::optional<long long> lost = journal_lost(run.last_reading);
  std::fprintf(stderr,
               "import %s; %d probes, %d without a snapshot; fewest ticks in 5 s: %lld; journal entries gained: "
               "%zu, lost: %lld\n",
               imported ? "done" : "still running", run.probes, run.without_snapshot, run.fewest_in_window, gained,
               lost.value_or(-1));
  EXPECT_TRUE(imported) << "the flood was all written within the span";
  EXPECT_EQ(run.without_snapshot, 0);
  EXPECT_GE(run.fewest_in_window, 60) << "far above what a loop that stalls counts, under a busy machine too";
  ASSERT_TRUE(lost.has_value()) << run.last_reading;
  EXPECT_EQ(*lost, 0);
  EXPECT_LT(gained, 1000u);
  EXPECT_TRUE(testing::journal_holds(journal / "journal.jsonl", "event.devices_more", "")) << "the flood was seen";
}

}  // namespace
}  // namespace quorv
