// Programs of the user can write thousands of keys in the consent store of
// their own hive; the guard in console mode must keep its tick, its snapshot
// and its journal while they do.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
    guard_run_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kStore);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Starts the guard and waits past its first reading of the store, at the
  // first round, which only records what is in use: some ten seconds of ticks.
  void start_guard() {
    guard_run_.emplace(guard_.string(), std::vector<std::string>{}, env());
    ASSERT_TRUE(guard_run_->wait_for_output("le substrat veille")) << guard_run_->output();
    testing::wait_until("ten seconds of ticks", [&] {
      const auto ticks = testing::probe_heartbeats(
          testing::run_program(guard_.string(), {"--sonde"}, {{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}}).out);
      return ticks && *ticks >= 600;
    });
  }
  std::map<std::string, std::string> env() const {
    return {{"APPDATA", (folder_ / "appdata").string()}, {"ProgramData", (folder_ / "programdata").string()}};
  }
  fs::path journal() const { return folder_ / "programdata" / "Quorvane" / "journal"; }

  fs::path folder_;
  fs::path guard_;
  std::optional<testing::RunningProgram> guard_run_;
};

// A key of the store, below the current user's hive, with its last start and
// no last stop when `in_use`, else a stop after it.
void consent_key(const std::wstring& path, bool in_use) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kStore) + L"\\" + path).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::uint64_t start = 0x019db1ded53e8000;
  const std::uint64_t stop = in_use ? 0 : start + 1;
  RegSetValueExW(key, L"LastUsedTimeStart", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&start), 8);
  RegSetValueExW(key, L"LastUsedTimeStop", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&stop), 8);
  RegCloseKey(key);
}

TEST_F(ConsentStoreFlood, KeysNamedToSortFirstHideNoCameraUse) {
  start_guard();
  for (int i = 0; i < 300; ++i) consent_key(L"webcam\\NonPackaged\\C:#!!decoy" + std::to_wstring(i) + L".exe", false);
  consent_key(L"webcam\\NonPackaged\\C:#Users#u#AppData#Local#Temp#hiddencam.exe", true);
  const auto written = std::chrono::steady_clock::now();
  const fs::path file = journal() / "journal.jsonl";
  testing::wait_until("the camera use journalled", [&] {
    return testing::journal_holds(file, "event.webcam_absent", "hiddencam.exe") ||
           testing::journal_holds(file, "event.webcam_background", "hiddencam.exe");
  });
  std::fprintf(
      stderr, "camera use journalled %lld ms after its key was written\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - written).count()));
}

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
  const fs::path journal = this->journal();
  const std::string guard_exe = guard_.string();
  start_guard();
  const std::size_t entries_before = testing::journal_entries(journal);

  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  testing::RunningProgram import((fs::path(windows) / "regedit.exe").string(), {"/S", reg.string()});
  // Watched for 45 s at the least, and until the flood is written and seen,
  // however long the machine takes to write it.
  const auto started = std::chrono::steady_clock::now();
  const testing::ProbeRun run = testing::probe_until(guard_exe, [&] {
    return !import.running() && testing::journal_holds(journal / "journal.jsonl", "event.devices_more", "") &&
           std::chrono::steady_clock::now() - started >= std::chrono::seconds(45);
  });
  const std::size_t gained = testing::journal_entries(journal) - entries_before;
  const std::optional<long long> lost = journal_lost(run.last_reading);
  std::fprintf(stderr,
               "%d probes, %d without a snapshot; fewest ticks in 5 s: %lld; journal entries gained: %zu, lost: %lld\n",
               run.probes, run.without_snapshot, run.fewest_in_window, gained, lost.value_or(-1));
  EXPECT_EQ(run.without_snapshot, 0);
  EXPECT_GE(run.fewest_in_window, 60) << "far above what a loop that stalls counts, under a busy machine too";
  ASSERT_TRUE(lost.has_value()) << run.last_reading;
  EXPECT_EQ(*lost, 0);
  EXPECT_LT(gained, 1000u);
}

}  // namespace
}  // namespace quorv
