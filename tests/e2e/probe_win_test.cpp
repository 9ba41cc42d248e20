// The probe (`quorv-guard --sonde`) against a guard in console mode, and with
// no guard at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <sstream>

#include "tests/support/child_process.hpp"

namespace quorv {
namespace {

std::vector<std::string> output_lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

class Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::filesystem::path(temp) / ("quorv-sonde-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_ / "appdata");
    guard_ = folder_ / "quorv-guard.exe";
    std::filesystem::copy_file(testing::program_from_env("QUORV_GUARD_EXE"), guard_,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  testing::ChildResult probe() const { return testing::run_program(guard_.string(), {"--sonde"}); }
  std::map<std::string, std::string> env() const { return {{"APPDATA", (folder_ / "appdata").string()}}; }

  std::filesystem::path folder_;
  std::filesystem::path guard_;
};

TEST_F(Probe, NoGuardIsUnreachable) {
  const testing::ChildResult result = probe();
  ASSERT_FALSE(result.timed_out);
  const auto lines = output_lines(result.out);
  ASSERT_EQ(lines.size(), 5u) << result.out;
  EXPECT_TRUE(lines[0].starts_with("canal   : \\\\.\\pipe\\qrvs-")) << lines[0];
  EXPECT_EQ(lines[1], "substrat: injoignable (substrat injoignable)");
  EXPECT_EQ(lines[4], "Verifier le service : Get-Service QuorvaneCore");
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(Probe, RunningGuardAnswersTheProbe) {
  testing::RunningProgram guard(guard_.string(), {}, env());
  ASSERT_TRUE(guard.wait_for_output("le substrat veille", std::chrono::seconds(60))) << guard.output();
  const testing::ChildResult result = probe();
  ASSERT_FALSE(result.timed_out);
  const auto lines = output_lines(result.out);
  ASSERT_GE(lines.size(), 3u) << result.out;
  EXPECT_TRUE(lines[0].starts_with("canal   : \\\\.\\pipe\\qrvs-")) << lines[0];
  EXPECT_EQ(lines[1], "version : 1.0.5");
  // The substrate publishes only while a console is connected; the probe is not
  // one.
  EXPECT_EQ(lines[2], "etat    : le substrat demarre, pas encore de photographie") << result.out;
  EXPECT_EQ(lines.size(), 3u) << result.out;
  EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace quorv
