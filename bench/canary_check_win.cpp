// The canary check as the perception pass runs it, over five canaries planted
// in a profile folder of its own and watched by the system's folder
// notifications:
//   canary_check cost <checks>      processor time of the process per check,
//                                   back to back, over whole full-read cycles
//   canary_check notice <trials>    checks paced twice a second; between two of
//                                   them a hard link to a canary is made in
//                                   another folder, written through and removed;
//                                   the time from that write to its report
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "organs/canaries.hpp"
#include "organs/canary_watch.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double process_cpu_us() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto us = [](FILETIME t) {
    return static_cast<double>((ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 10;
  };
  return us(kernel) + us(user);
}

// Through a second name that exists only for the write.
bool write_through_a_passing_name(const fs::path& canary, const fs::path& second) {
  if (!CreateHardLinkW(second.c_str(), canary.c_str(), nullptr)) return false;
  HANDLE file = CreateFileW(second.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  char first = 0;
  DWORD done = 0;
  const bool written = file != INVALID_HANDLE_VALUE && ReadFile(file, &first, 1, &done, nullptr) &&
                       SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
                       WriteFile(file, &(first = static_cast<char>(first ^ 1)), 1, &done, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return DeleteFileW(second.c_str()) && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: canary_check cost <checks> | notice <trials>\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int count = std::atoi(argv[2]);
  const fs::path profile = fs::temp_directory_path() / "quorv-canary-check-bench";
  std::error_code ec;
  fs::remove_all(profile, ec);
  for (const char* folder : {"Documents", "Pictures", "elsewhere"}) fs::create_directories(profile / folder);
  quorv::state::InstallKey key{};
  key[0] = 1;
  quorv::organs::CanarySet set{quorv::organs::plant_canaris_in(profile, key), {}};
  if (set.canaries.size() != 5) {
    std::fprintf(stderr, "planted %zu canaries\n", set.canaries.size());
    return 1;
  }
  auto watch = quorv::organs::system_folder_watch();

  if (mode == "cost") {
    // Whole cycles of full reads, after the first one.
    const int checks =
        std::max<int>(1, count / quorv::organs::kChecksBetweenFullReads) * quorv::organs::kChecksBetweenFullReads;
    quorv::organs::check_canaris(set, watch.get());
    const double before = process_cpu_us();
    const auto start = Clock::now();
    for (int c = 0; c < checks; ++c)
      if (!quorv::organs::check_canaris(set, watch.get()).empty()) return 1;
    const double cpu = process_cpu_us() - before;
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    std::printf(
        "%d checks: %.1f us of processor and %.1f us of wall time a check (%.2f ms of processor a second at two checks "
        "a second)\n",
        checks, cpu / checks, wall / checks, cpu / checks * 2 / 1000);
    return 0;
  }

  const quorv::organs::Canari& canary = set.canaries[0];
  std::vector<double> seconds;
  for (int trial = 0; trial < count; ++trial) {
    // Between two checks, at a point that moves from trial to trial.
    quorv::organs::check_canaris(set, watch.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + 400 * trial / std::max(1, count)));
    if (!write_through_a_passing_name(canary.path, profile / "elsewhere" / "copy.docx")) {
      std::fprintf(stderr, "no hard link here\n");
      return 1;
    }
    const auto written = Clock::now();
    auto next = written + std::chrono::milliseconds(500 - 50 - 400 * trial / std::max(1, count));
    while (true) {
      std::this_thread::sleep_until(next);
      next += std::chrono::milliseconds(500);
      if (!quorv::organs::check_canaris(set, watch.get()).empty()) break;
    }
    seconds.push_back(std::chrono::duration<double>(Clock::now() - written).count());
    std::printf("trial %d: seen %.2f s after the write\n", trial, seconds.back());
    std::fflush(stdout);
    std::ofstream(canary.path, std::ios::binary | std::ios::trunc) << canary.content;
    while (!set.flagged.empty()) {  // until seen intact again
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      quorv::organs::check_canaris(set, watch.get());
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%zu trials: %.2f to %.2f s, median %.2f s\n", seconds.size(), seconds.front(), seconds.back(),
              seconds[seconds.size() / 2]);
  watch.reset();  // its folders open no more
  fs::remove_all(profile, ec);
  return 0;
}
