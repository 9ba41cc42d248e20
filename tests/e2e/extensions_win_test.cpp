// The guard in console mode reads the browser extensions of a Chrome profile
// in the console user's local application data and publishes them.
#include <gtest/gtest.h>
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "organs/console_user.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/guard_readings.hpp"
#include "tests/support/guard_stop.hpp"
#include "tests/support/probe_ticks.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {
namespace fs = std::filesystem;

// Each of these ids has 32 characters and contains a q. The ids from numbered_id use only a to p,
// so a search for one of these constants can't match a generated extension.
constexpr const char* kNotes = "qnotesqnotesqnotesqnotesqnotesqn";
constexpr const char* kCapture = "qcaptureqcaptureqcaptureqcapture";
constexpr const char* kEdgeCapture = "qedgecapqedgecapqedgecapqedgecap";

// Fixture for a guard that runs against browser profiles on disk. SetUp copies the guard and its
// client into a folder of this process and writes one Chrome profile with two extensions. Each
// test adds its own profiles, starts the guard and reads the result back through the client's
// "Frame" answer, the probe or the journal. The guard object is a local of the test, so it is
// destroyed before TearDown deletes the folders.
class Extensions : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps two runs at the same time out of each other's folder; the profile names
    // below carry it for the same reason.
    folder_ = fs::path(temp) / ("quorv-ext-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_ / "appdata");
    guard_ = folder_ / "quorv-guard.exe";
    fs::copy_file(testing::program_from_env("QUORV_GUARD_EXE"), guard_, fs::copy_options::overwrite_existing);
    fs::copy_file(testing::program_from_env("QUORV_CHANNEL_CLIENT"), folder_ / "Quorvane.exe",
                  fs::copy_options::overwrite_existing);

    // Where the guard looks: the console user's local application data.
    const auto local = organs::console_local_folder();
    // The folder is dereferenced on the next line. A failure here leaves SetUp early and skips the
    // test body, but TearDown still runs, with the later paths empty.
    ASSERT_TRUE(local.has_value());
    user_data_ = *local / "Google" / "Chrome" / "User Data";
    profile_ = user_data_ / ("Profile quorv-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(profile_);
    // The stream is a temporary, so the file is written and closed when this statement ends,
    // before a test starts the guard. The two entries differ in location and permissions; the
    // first test expects one of them to count as risky.
    std::ofstream(profile_ / "Preferences", std::ios::binary)
        << R"({"extensions":{"settings":{")" << kNotes
        << R"(":{"location":1,"manifest":{"name":"Bloc-notes","version":"1.0","permissions":["storage"]}},")"
        << kCapture
        << R"(":{"location":4,"manifest":{"name":"Capture","version":"2.0","permissions":["<all_urls>","webRequest"]}}}}})";
  }
  void TearDown() override {
    // The removals take this error code instead of throwing, so a path that is missing, or still
    // empty because the test never set it, doesn't stop the rest of the cleanup.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::remove_all(profile_, ignored);
    fs::remove_all(large_profile_, ignored);
    // The profiles must go before the climb below, which removes a folder only while it is empty:
    // User Data, then Chrome, then Google, stopping at Local.
    for (const fs::path& made : made_) fs::remove_all(made, ignored);
    // The browser folders only when this test made them.
    for (const fs::path& browser : {user_data_, edge_data_})
      for (fs::path p = browser; !p.empty() && p.filename() != "Local" && fs::is_empty(p, ignored); p = p.parent_path())
        fs::remove(p, ignored);
  }

  fs::path folder_;
  fs::path guard_;
  fs::path user_data_;
  fs::path profile_;
  fs::path large_profile_;
  // Empty unless a test writes an Edge profile; TearDown's climb skips an empty path.
  fs::path edge_data_;
  std::vector<fs::path> made_;  // more folders to remove
};

TEST_F(Extensions, TheSnapshotListsTheProfilesExtensions) {
  testing::RunningProgram guard(guard_.string(), {}, {{"APPDATA", (folder_ / "appdata").string()}});
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();

  // The check first runs at the fourth round, some two seconds in.
  std::string frame;
  // The last frame fetched stays in the variable, so the checks after the wait all read the one
  // snapshot that satisfied it.
  testing::wait_until(
      "the profile's extensions in the snapshot",
      [&] {
        frame = testing::run_program((folder_ / "Quorvane.exe").string(), {"\"Frame\""}).out;
        return frame.find(kCapture) != std::string::npos;
      },
      std::chrono::milliseconds(500));
  EXPECT_NE(frame.find(kNotes), std::string::npos);
  // The backslash is part of the searched text: the snapshot arrives as JSON inside a JSON string,
  // so its quotes are escaped.
  EXPECT_NE(frame.find(R"(risky_extensions\":1)"), std::string::npos) << frame;
  // Riskiest first: the side-loaded capture before the notes.
  EXPECT_LT(frame.find(kCapture), frame.find(kNotes));
}

TEST_F(Extensions, APreferencesFileOf64MiBIsRefusedWhileTheTickKeepsMoving) {
  // A flat array, as a program of the user may write in place of the browser's file.
  large_profile_ = user_data_ / ("Profile quorv-large-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(large_profile_);
  {
    // The enclosing block closes the stream, so the whole file is on disk before the guard starts.
    std::ofstream out(large_profile_ / "Preferences", std::ios::binary);
    std::string chunk;
    for (int i = 0; i < (1 << 19); ++i) chunk += "0,";  // 1 MiB
    out << '[';
    // 64 chunks of 1,048,576 bytes, with the opening bracket and the final "0]", make 67,108,867
    // bytes, just over 64 MiB. The last 0 follows the chunk's trailing comma, so the array stays
    // well formed.
    for (int mib = 0; mib < 64; ++mib) out << chunk;
    out << "0]";
  }
  // A ProgramData of the test's own gives the guard a fresh journal, so a refusal found there
  // comes from this run.
  const fs::path data = folder_ / "programdata";
  fs::create_directories(data);
  const std::string guard_exe = guard_.string();
  testing::RunningProgram guard(guard_exe, {},
                                {{"APPDATA", (folder_ / "appdata").string()}, {"ProgramData", data.string()}});
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();

  // Every two probes five seconds or more apart must show the tick moving on:
  // at 60 ticks a second, 300; under a busy machine's slower ticks, still far
  // above what a loop that stalls on the file counts.
  using Clock = std::chrono::steady_clock;
  // 60 ticks in five seconds are 12 a second, a fifth of the full rate.
  constexpr long long kLeastTicksIn5s = 60;
  testing::TickWindows windows;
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
        // Taken once the probe has returned and used both for the tick sample and for done_at, so
        // the two share one clock reading.
        const Clock::time_point now = Clock::now();
        if (const auto ticks = testing::probe_heartbeats(out)) windows.add(now, *ticks);
        // A window below the minimum already decides the test, so the wait ends here and the check
        // after it reports the failure. A negative value is not treated as a slow window.
        if (windows.fewest() >= 0 && windows.fewest() < kLeastTicksIn5s) return true;
        // Both flags stay true once set, and the short circuit then spares the journal read and
        // the client run in later rounds.
        refused = refused || testing::journal_holds(journal_file, "event.browser_file_too_large", large_name);
        listed =
            listed || testing::run_program((folder_ / "Quorvane.exe").string(), {"\"Frame\""}).out.find(kCapture) !=
                          std::string::npos;
        // The clock's epoch stands for "not yet". The time is set once, and six seconds more leave
        // room for a full window of five after both events: done at 20 s, the wait ends at the
        // first round from 26 s on.
        if (refused && listed && done_at == Clock::time_point{}) done_at = now;
        return done_at != Clock::time_point{} && now - done_at >= std::chrono::seconds(6);
      },
      std::chrono::milliseconds(250));
  std::fprintf(stderr, "fewest ticks in a window of five seconds or more: %lld\n", windows.fewest());
  EXPECT_GE(windows.fewest(), kLeastTicksIn5s);
  EXPECT_TRUE(refused) << "the refusal is journalled";
  EXPECT_TRUE(listed) << "the other profile is still read";

  PROCESS_MEMORY_COUNTERS memory{};
  // The system keeps these as peaks over the process's life, so one reading now also covers the
  // moment the large file was met. The guard must still be held open here for its handle.
  ASSERT_TRUE(GetProcessMemoryInfo(guard.process(), &memory, sizeof(memory)));
  std::fprintf(stderr, "guard's peak working set %llu MB, peak commit %llu MB\n",
               static_cast<unsigned long long>(memory.PeakWorkingSetSize >> 20),
               static_cast<unsigned long long>(memory.PeakPagefileUsage >> 20));
  EXPECT_LT(memory.PeakWorkingSetSize, 400u << 20);
  EXPECT_LT(memory.PeakPagefileUsage, 400u << 20);
}

// A Chromium id of 32 letters a to p from a number.
std::string numbered_id(int n) {
  std::string id(32, 'a');
  // Writes n in base 16 from the right, with a for 0 and p for 15; the rest stays a. So 0 gives 32
  // times a, 30 ends in "bo" and 100,000 ends in "bigka". Different numbers give different ids; n
  // must not be negative.
  for (std::size_t i = 0; n != 0; ++i, n /= 16) id[31 - i] = static_cast<char>('a' + n % 16);
  return id;
}

TEST_F(Extensions, ThirtyThousandExtensionsKeepTheTickTheSnapshotAndTheJournalInBounds) {
  const fs::path data = folder_ / "programdata";
  fs::create_directories(data);
  const std::map<std::string, std::string> env{{"APPDATA", (folder_ / "appdata").string()},
                                               {"ProgramData", data.string()}};
  const std::string guard_exe = guard_.string();
  const std::string client = (folder_ / "Quorvane.exe").string();
  const auto frame_holds = [&](const char* text) {
    return testing::run_program(client, {"\"Frame\""}).out.find(text) != std::string::npos;
  };
  {
    // A first session learns the profile's extensions; the second reports what is new.
    testing::RunningProgram guard(guard_exe, {}, env);
    ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
    // The first session must have taken its inventory before it is stopped, or the fixture's own
    // extensions would also be new to the second.
    testing::wait_until("the first session's inventory", [&] { return frame_holds(kCapture); });
    testing::stop_guard(guard_exe, env);
    guard.wait_for_exit();
  }
  // Written between the two sessions, which share their data folders, so all 30,000 extensions are
  // new to the second one.
  large_profile_ = user_data_ / ("Profile quorv-large-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(large_profile_);
  {
    std::ofstream out(large_profile_ / "Preferences", std::ios::binary);
    out << R"({"extensions":{"settings":{)";
    for (int i = 0; i < 30'000; ++i)
      out << (i ? "," : "") << '"' << numbered_id(i) << R"(":{"location":1,"manifest":{"name":"Outil )" << i
          << R"(","version":"1.0","permissions":["storage","tabs"]},"path":")" << numbered_id(i) << R"(\\1.0_0"})";
    out << "}}}";
  }
  const fs::path journal = data / "Quorvane" / "journal";
  // Counted after the first session, so the difference taken later holds only what the second one
  // adds.
  const std::size_t entries_before = testing::journal_entries(journal);

  testing::RunningProgram guard(guard_exe, {}, env);
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
  // Watched for 45 s at the least, and until what is read below is there,
  // however long the machine takes to read the file.
  const auto started = std::chrono::steady_clock::now();
  bool listed = false;
  const testing::ProbeRun run = testing::probe_until(guard_exe, [&] {
    // numbered_id(0) is the first extension in the large file, so seeing it shows that this
    // profile reached the snapshot.
    listed = listed || frame_holds(numbered_id(0).c_str());
    return listed && testing::journal_holds(journal / "journal.jsonl", "event.extensions_more", "") &&
           testing::journal_holds(journal / "journal.jsonl", "event.extensions_passed_over", "") &&
           std::chrono::steady_clock::now() - started >= std::chrono::seconds(45);
  });
  const std::size_t gained = testing::journal_entries(journal) - entries_before;
  std::fprintf(stderr, "%d probes, %d without a snapshot; fewest ticks in 5 s: %lld; journal entries gained: %zu\n",
               run.probes, run.without_snapshot, run.fewest_in_window, gained);
  EXPECT_EQ(run.without_snapshot, 0);
  EXPECT_GE(run.fewest_in_window, 60) << "far above what a loop that stalls counts, under a busy machine too";
  // With 30,000 new extensions, one journal entry for each would go far past this bound.
  EXPECT_LT(gained, 1000u);
}

TEST_F(Extensions, UnpackedEntriesNamingOneFolderDoNotHoldTheOthersBack) {
  // One folder whose locale files are each read in full before anything is found.
  const fs::path shared = folder_ / "unpacked";
  fs::create_directories(shared);
  std::ofstream(shared / "manifest.json", std::ios::binary)
      << R"({"name":"__MSG_title__","version":"1","default_locale":"de"})";
  for (const char* locale : {"de", "en", "en_US", "fr"}) {
    fs::create_directories(shared / "_locales" / locale);
    std::ofstream out(shared / "_locales" / locale / "messages.json", std::ios::binary);
    const std::string blanks(1 << 20, ' ');
    // Each file is 15 MiB of blanks and an empty object: valid JSON that lacks the title the
    // manifest asks for. Four of them make 60 MiB for the folder, so reading it again for each of
    // the 300 entries below would come to some 18,000 MiB.
    for (int mib = 0; mib < 15; ++mib) out << blanks;
    out << "{}";
  }
  large_profile_ = user_data_ / ("Profile quorv-unpacked-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(large_profile_);
  {
    std::string path = shared.string();
    // Doubles each backslash for JSON: C:\a becomes C:\\a. The step of 2 passes over the pair just
    // made; a smaller one would find the same backslash again and never end.
    for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2) path.insert(at, 1, '\\');
    std::ofstream out(large_profile_ / "Secure Preferences", std::ios::binary);
    out << R"({"extensions":{"settings":{)";
    for (int i = 0; i < 300; ++i)
      out << (i ? "," : "") << '"' << numbered_id(100'000 + i) << R"(":{"location":8,"path":")" << path << "\"}";
    out << "}}}";
  }
  testing::RunningProgram guard(guard_.string(), {}, {{"APPDATA", (folder_ / "appdata").string()}});
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
  // Some two seconds on a quiet machine; a reading that never ends is left to CTest's time-out.
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  // The extension waited for belongs to the fixture's own profile, not to the one with the 300
  // entries. The wait is the test's check; the time printed afterwards has no bound.
  testing::wait_until(
      "the other profile's extensions in the snapshot",
      [&] {
        return testing::run_program((folder_ / "Quorvane.exe").string(), {"\"Frame\""}).out.find(kCapture) !=
               std::string::npos;
      },
      std::chrono::milliseconds(500));
  std::fprintf(
      stderr, "listed %lld s after the guard's start\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count()));
}

// Profiles of one browser whose files each stay inside the bound, and
// thousands of small ones, spend that browser's share of what one inventory
// reads, not another browser's.
TEST_F(Extensions, ChromesProfilesLeaveEdgesExtensionListed) {
  const std::string tag = std::to_string(GetCurrentProcessId());
  for (int i = 0; i < 6; ++i) {
    // The path is recorded before the folder is created, so TearDown also removes it if a later
    // step fails. The local is a copy and stays valid as the vector grows.
    const fs::path profile = made_.emplace_back(user_data_ / ("Profile quorv-heavy-" + tag + "-" + std::to_string(i)));
    fs::create_directories(profile);
    std::ofstream out(profile / "Secure Preferences", std::ios::binary);
    const std::string head = R"({"extensions":{"settings":{}},"pad":")";
    // The 2 stands for the closing quote and brace, so each file is exactly 16,000,000 bytes and
    // the six together 96,000,000. The settings are empty: these profiles cost reading and list
    // nothing.
    out << head << std::string(16'000'000 - head.size() - 2, 'p') << "\"}";
  }
  for (int i = 0; i < 3000; ++i) {
    const fs::path profile = made_.emplace_back(user_data_ / ("Profile quorv-small-" + tag + "-" + std::to_string(i)));
    fs::create_directories(profile);
    std::ofstream(profile / "Preferences", std::ios::binary) << R"({"extensions":{"settings":{}}})";
  }
  // SetUp has already asserted that this folder exists. Setting the member also lets TearDown
  // climb Edge's folders.
  edge_data_ = *organs::console_local_folder() / "Microsoft" / "Edge" / "User Data";
  const fs::path edge = made_.emplace_back(edge_data_ / ("Profile quorv-" + tag));
  fs::create_directories(edge);
  std::ofstream(edge / "Preferences", std::ios::binary)
      << R"({"extensions":{"settings":{")" << kEdgeCapture
      << R"(":{"location":4,"manifest":{"name":"Capture","version":"2.0","permissions":["<all_urls>"]}}}}})";

  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  testing::RunningProgram guard(guard_.string(), {}, {{"APPDATA", (folder_ / "appdata").string()}});
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
  std::string frame;
  // An inventory is published whole: the first snapshot that names a browser
  // not all read holds all the first inventory found.
  testing::wait_until(
      "the first inventory in the snapshot",
      [&] {
        frame = testing::run_program((folder_ / "Quorvane.exe").string(), {"\"Frame\""}).out;
        // The escaped quote after the bracket matters: an empty list has none, so this matches
        // only once at least one browser is named.
        return frame.find(R"(extensions_unread\":[\")") != std::string::npos;
      },
      std::chrono::milliseconds(500));
  std::fprintf(
      stderr, "Edge's extension listed: %d, %lld s after the guard's start\n",
      frame.find(kEdgeCapture) != std::string::npos,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count()));
  EXPECT_NE(frame.find(kEdgeCapture), std::string::npos) << "Edge's extension is in the first inventory";
  // The closing bracket right after chrome makes it the only name in the list, so Edge can't be
  // there too.
  EXPECT_NE(frame.find(R"(extensions_unread\":[\"chrome\"])"), std::string::npos)
      << "Chrome's files were not all read, Edge's were";
}

}  // namespace
}  // namespace quorv
