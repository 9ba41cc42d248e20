// The guard in console mode while large programs run: each new process asks
// for a reading of its file, the loop's tick must not wait for it, and a huge
// file must not hold back the reading of the others.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/guard_readings.hpp"
#include "tests/support/probe_ticks.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(LargePrograms, AProgramOf300MBStartedTwelveTimesLeavesTheTickMoving) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path folder = fs::path(temp) / ("quorv-large-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder / "appdata");
  fs::create_directories(folder / "programdata");
  const fs::path guard_exe = folder / "quorv-guard.exe";
  fs::copy_file(testing::program_from_env("QUORV_GUARD_EXE"), guard_exe, fs::copy_options::overwrite_existing);
  // A small program with 300 MB of data after its image, as installers carry.
  const fs::path large = folder / "large-program.exe";
  fs::copy_file(testing::program_from_env("QUORV_TICKER_EXE"), large, fs::copy_options::overwrite_existing);
  {
    std::ofstream out(large, std::ios::binary | std::ios::app);
    const std::vector<char> mib(1 << 20, '\x5a');
    for (int i = 0; i < 300; ++i) out.write(mib.data(), static_cast<std::streamsize>(mib.size()));
    ASSERT_TRUE(out.good());
  }

  {
    testing::RunningProgram guard(
        guard_exe.string(), {},
        {{"APPDATA", (folder / "appdata").string()}, {"ProgramData", (folder / "programdata").string()}});
    ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();

    // At 60 ticks a second, 300 in five seconds; a loop that reads the file
    // counts one or two, a busy machine's slower ticks far more than 60.
    constexpr long long kLeastTicksIn5s = 60;
    testing::TickWindows windows;
    std::vector<std::unique_ptr<testing::RunningProgram>> started;
    Clock::time_point next_start = Clock::now();
    Clock::time_point last_started{};
    testing::wait_until(
        "twelve starts a second apart and ten seconds of ticks after them",
        [&] {
          const Clock::time_point now = Clock::now();
          if (started.size() < 12 && now >= next_start) {
            started.push_back(std::make_unique<testing::RunningProgram>(large.string(), std::vector<std::string>{}));
            next_start = now + std::chrono::seconds(1);
            if (started.size() == 12) last_started = now;
          }
          const std::string out =
              testing::run_program(guard_exe.string(), {"--sonde"}, {{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}}).out;
          if (const auto ticks = testing::probe_heartbeats(out)) windows.add(Clock::now(), *ticks);
          return last_started != Clock::time_point{} && Clock::now() - last_started >= std::chrono::seconds(10);
        },
        std::chrono::milliseconds(250));
    std::fprintf(stderr, "fewest ticks in a window of five seconds or more: %lld\n", windows.fewest());
    EXPECT_GE(windows.fewest(), kLeastTicksIn5s);
    started.clear();
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// A program whose file is 200 GiB, sparse, then four seconds later one of
// 100 MiB: both are strangers the guard finds suspect unless a signer excuses
// them, so each decision waits for its reading or, unread, for 120 rounds. The
// 100 MiB program is read, and judged, while the huge file's reading still
// goes on: a large file takes its lane in slices, not whole.
TEST(LargePrograms, AProgramOf100MiBIsJudgedWhileAFileOf200GiBIsStillRead) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path folder = fs::path(temp) / ("quorv-huge-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder / "appdata");
  fs::create_directories(folder / "programdata");
  const fs::path guard_exe = folder / "quorv-guard.exe";
  fs::copy_file(testing::program_from_env("QUORV_GUARD_EXE"), guard_exe, fs::copy_options::overwrite_existing);
  const fs::path journal_file = folder / "programdata" / "Quorvane" / "journal" / "journal.jsonl";

  const fs::path huge = folder / "huge-program.exe";
  fs::copy_file(testing::program_from_env("QUORV_TICKER_EXE"), huge, fs::copy_options::overwrite_existing);
  {
    const HANDLE file = CreateFileW(huge.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    const bool sparse = DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = std::int64_t{200} << 30;
    const bool extended = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(sparse);
    ASSERT_TRUE(extended);
  }
  const fs::path large = folder / "large-program.exe";
  fs::copy_file(testing::program_from_env("QUORV_TICKER_EXE"), large, fs::copy_options::overwrite_existing);
  {
    std::ofstream out(large, std::ios::binary | std::ios::app);
    const std::vector<char> mib(1 << 20, '\x5a');
    for (int i = 0; i < 100; ++i) out.write(mib.data(), static_cast<std::streamsize>(mib.size()));
    ASSERT_TRUE(out.good());
  }
  const auto judged = [&](const fs::path& program, std::uint32_t pid) {
    return testing::journal_holds(journal_file, "event.unusual_regime",
                                  program.filename().string() + " (PID " + std::to_string(pid) + ")");
  };

  {
    testing::RunningProgram guard(
        guard_exe.string(), {},
        {{"APPDATA", (folder / "appdata").string()}, {"ProgramData", (folder / "programdata").string()}});
    ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
    // The first round only learns the programs already running: the programs
    // start once the probe shows two seconds of the guard's ticks.
    testing::wait_until(
        "two seconds of the guard's ticks",
        [&] {
          const std::string out =
              testing::run_program(guard_exe.string(), {"--sonde"}, {{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}}).out;
          const auto ticks = testing::probe_heartbeats(out);
          return ticks && *ticks >= 120;
        },
        std::chrono::milliseconds(200));

    testing::RunningProgram huge_program(huge.string(), {});
    ASSERT_TRUE(huge_program.wait_for_output("a 1")) << huge_program.output();
    // The scenario itself: the second program comes while the huge one is read.
    const Clock::time_point huge_started = Clock::now();
    testing::wait_until("four seconds after the huge program",
                        [&] { return Clock::now() - huge_started >= std::chrono::seconds(4); });
    testing::RunningProgram large_program(large.string(), {});
    const Clock::time_point large_started = Clock::now();
    bool huge_judged_first = false;
    testing::wait_until(
        "the 100 MiB program's decision in the journal",
        [&] {
          huge_judged_first = judged(huge, huge_program.pid());
          return judged(large, large_program.pid());
        },
        std::chrono::milliseconds(100));
    const auto took = std::chrono::duration<double>(Clock::now() - large_started).count();
    std::fprintf(stderr, "the 100 MiB program was judged %.1f s after its start\n", took);
    // Unread, the huge program is judged 120 rounds after its start: a
    // 100 MiB program waiting behind it would be judged only after it.
    EXPECT_FALSE(huge_judged_first) << "the 100 MiB program waited for the huge file's reading";
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace quorv
