// The guard in console mode reads the browser extensions of a Chrome profile
// in the console user's local application data and publishes them.
#include <gtest/gtest.h>
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "journal/entree_reader.hpp"
#include "organs/console_user.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {
namespace fs = std::filesystem;

constexpr const char* kNotes = "qnotesqnotesqnotesqnotesqnotesqn";
constexpr const char* kCapture = "qcaptureqcaptureqcaptureqcapture";

class Extensions : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = fs::path(temp) / ("quorv-ext-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_ / "appdata");
    guard_ = folder_ / "quorv-guard.exe";
    fs::copy_file(testing::program_from_env("QUORV_GUARD_EXE"), guard_, fs::copy_options::overwrite_existing);
    fs::copy_file(testing::program_from_env("QUORV_CHANNEL_CLIENT"), folder_ / "Quorvane.exe",
                  fs::copy_options::overwrite_existing);

    // Where the guard looks: the console user's local application data.
    const auto local = organs::console_local_folder();
    ASSERT_TRUE(local.has_value());
    user_data_ = *local / "Google" / "Chrome" / "User Data";
    profile_ = user_data_ / ("Profile quorv-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(profile_);
    std::ofstream(profile_ / "Preferences", std::ios::binary)
        << R"({"extensions":{"settings":{")" << kNotes
        << R"(":{"location":1,"manifest":{"name":"Bloc-notes","version":"1.0","permissions":["storage"]}},")"
        << kCapture
        << R"(":{"location":4,"manifest":{"name":"Capture","version":"2.0","permissions":["<all_urls>","webRequest"]}}}}})";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::remove_all(profile_, ignored);
    fs::remove_all(large_profile_, ignored);
    // The browser folders only when this test made them.
    for (fs::path p = user_data_; p.filename() != "Local" && fs::is_empty(p, ignored); p = p.parent_path())
      fs::remove(p, ignored);
  }

  fs::path folder_;
  fs::path guard_;
  fs::path user_data_;
  fs::path profile_;
  fs::path large_profile_;
};

TEST_F(Extensions, TheSnapshotListsTheProfilesExtensions) {
  testing::RunningProgram guard(guard_.string(), {}, {{"APPDATA", (folder_ / "appdata").string()}});
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();

  // The check first runs at the fourth round, some two seconds in.
  std::string frame;
  testing::wait_until(
      "the profile's extensions in the snapshot",
      [&] {
        frame = testing::run_program((folder_ / "Quorvane.exe").string(), {"\"Frame\""}).out;
        return frame.find(kCapture) != std::string::npos;
      },
      std::chrono::milliseconds(500));
  EXPECT_NE(frame.find(kNotes), std::string::npos);
  EXPECT_NE(frame.find(R"(risky_extensions\":1)"), std::string::npos) << frame;
  // Riskiest first: the side-loaded capture before the notes.
  EXPECT_LT(frame.find(kCapture), frame.find(kNotes));
}

// The mesh tick the probe printed; none when it printed no snapshot.
std::optional<long long> heartbeats(const std::string& probe_out) {
  const std::string label = "  battements    : ";
  const std::size_t at = probe_out.find(label);
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(probe_out.substr(at + label.size()));
}

bool journal_holds(const fs::path& journal_file, std::string_view key, std::string_view value_end) {
  std::ifstream in(journal_file, std::ios::binary);
  for (std::string line; std::getline(in, line);)
    if (auto entry = journal::deserialize_entree(line); entry && entry->key == key && entry->value.ends_with(value_end))
      return true;
  return false;
}

TEST_F(Extensions, APreferencesFileOf64MiBIsRefusedWhileTheTickKeepsMoving) {
  // A flat array, as a program of the user may write in place of the browser's file.
  large_profile_ = user_data_ / ("Profile quorv-large-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(large_profile_);
  {
    std::ofstream out(large_profile_ / "Preferences", std::ios::binary);
    std::string chunk;
    for (int i = 0; i < (1 << 19); ++i) chunk += "0,";  // 1 MiB
    out << '[';
    for (int mib = 0; mib < 64; ++mib) out << chunk;
    out << "0]";
  }
  const fs::path data = folder_ / "programdata";
  fs::create_directories(data);
  const std::string guard_exe = guard_.string();
  testing::RunningProgram guard(guard_exe, {},
                                {{"APPDATA", (folder_ / "appdata").string()}, {"ProgramData", data.string()}});
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();

  // Every two probes five seconds or more apart must show the tick moving on:
  // at 60 ticks a second, 300; under a loaded machine's slower ticks, still
  // far above what a loop that stalls on the file counts.
  using Clock = std::chrono::steady_clock;
  constexpr long long kLeastTicksIn5s = 120;
  std::deque<std::pair<Clock::time_point, long long>> probes;
  long long fewest_in_window = -1;
  const fs::path journal_file = data / "Quorvane" / "journal" / "journal.jsonl";
  const std::string large_name = "Profile quorv-large-" + std::to_string(GetCurrentProcessId()) + "\\Preferences";
  bool refused = false;
  bool listed = false;
  Clock::time_point done_at{};
  testing::wait_until(
      "the large file refused, the other profile listed and five seconds of ticks after both",
      [&] {
        const std::string out =
            testing::run_program(guard_exe, {"--sonde"}, {{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}}).out;
        const Clock::time_point now = Clock::now();
        if (const auto ticks = heartbeats(out)) {
          while (probes.size() > 1 && now - probes[1].first >= std::chrono::seconds(5)) probes.pop_front();
          if (!probes.empty() && now - probes.front().first >= std::chrono::seconds(5)) {
            const long long moved = *ticks - probes.front().second;
            if (fewest_in_window < 0 || moved < fewest_in_window) fewest_in_window = moved;
          }
          probes.emplace_back(now, *ticks);
        }
        if (fewest_in_window >= 0 && fewest_in_window < kLeastTicksIn5s) return true;
        refused = refused || journal_holds(journal_file, "event.browser_file_too_large", large_name);
        listed =
            listed || testing::run_program((folder_ / "Quorvane.exe").string(), {"\"Frame\""}).out.find(kCapture) !=
                          std::string::npos;
        if (refused && listed && done_at == Clock::time_point{}) done_at = now;
        return done_at != Clock::time_point{} && now - done_at >= std::chrono::seconds(6);
      },
      std::chrono::milliseconds(250));
  std::fprintf(stderr, "fewest ticks in a window of five seconds or more: %lld\n", fewest_in_window);
  EXPECT_GE(fewest_in_window, kLeastTicksIn5s);
  EXPECT_TRUE(refused) << "the refusal is journalled";
  EXPECT_TRUE(listed) << "the other profile is still read";

  PROCESS_MEMORY_COUNTERS memory{};
  ASSERT_TRUE(GetProcessMemoryInfo(guard.process(), &memory, sizeof(memory)));
  std::fprintf(stderr, "guard's peak working set %llu MB, peak commit %llu MB\n",
               static_cast<unsigned long long>(memory.PeakWorkingSetSize >> 20),
               static_cast<unsigned long long>(memory.PeakPagefileUsage >> 20));
  EXPECT_LT(memory.PeakWorkingSetSize, 400u << 20);
  EXPECT_LT(memory.PeakPagefileUsage, 400u << 20);
}

}  // namespace
}  // namespace quorv
