#pragma once
// A throw-away profile folder for tests that plant trap files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "organs/canary_stamp.hpp"
#include "state/seal.hpp"

namespace quorv::organs::testing {

class TempProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("quorv-traps-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void folders(std::initializer_list<const char*> names) {
    for (const char* name : names) std::filesystem::create_directories(root_ / name);
  }
  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path root_;
};

// Puts the file's last write on a whole second an hour back, a time that
// every build's std::filesystem sets exactly; returns it.
inline std::filesystem::file_time_type settle_write_time(const std::filesystem::path& path) {
  const std::filesystem::file_time_type time =
      std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  std::filesystem::last_write_time(path, time);
  return time;
}

// Flips the first byte of the file through `name` (the file's own or another
// of its names) and puts the last write back to `time`: size and write time
// stay as they were.
inline void write_leaving_the_stamp(const std::filesystem::path& name, std::filesystem::file_time_type time) {
  {
    std::fstream file(name, std::ios::binary | std::ios::in | std::ios::out);
    const char first = static_cast<char>(file.get());
    file.seekp(0);
    file.put(static_cast<char>(first ^ 1));
  }
  std::filesystem::last_write_time(name, time);
}

// A file system keeps write times in steps of its clock: waits until a file
// written now gets a later time than `path` has, so that a write to `path`
// moves its time.
inline void wait_for_the_file_clock_to_pass(const std::filesystem::path& path) {
  const auto before = organs::canary_stamp(path);
  ASSERT_TRUE(before);
  const std::filesystem::path probe = path.parent_path() / "clock-probe";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    std::ofstream(probe, std::ios::binary | std::ios::trunc) << "tick";
    const auto now = organs::canary_stamp(probe);
    if (now && now->last_write > before->last_write) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file system's clock stands still";
  }
  std::filesystem::remove(probe);
}

inline state::InstallKey counting_key() {
  state::InstallKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

}  // namespace quorv::organs::testing
