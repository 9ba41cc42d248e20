// The guard in console mode while a program of 300 MB is started again and
// again: each new process asks for a reading of its file, and the loop's tick
// must not wait for it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "tests/support/child_process.hpp"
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

}  // namespace
}  // namespace quorv
