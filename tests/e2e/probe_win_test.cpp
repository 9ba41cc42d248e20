// The probe (`quorv-guard --sonde`) against a guard in console mode, against a
// program that took the pipe's name, and with no guard at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "guard/hardening.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/probe_ticks.hpp"
#include "tests/support/console_frame.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/standard_user.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {

std::vector<std::string> output_lines(const std::string& text) {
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
    QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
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

  // Under Wine the guard runs in the user's session: the switch lets the probe
  // check the rest of who serves the pipe.
  testing::ChildResult probe(testing::RunAs account = testing::RunAs::Self) const {
    return testing::run_program(guard_.string(), {"--sonde"}, {{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}}, account);
  }
  std::map<std::string, std::string> env() const { return {{"APPDATA", (folder_ / "appdata").string()}}; }

  std::filesystem::path folder_;
  std::filesystem::path guard_;
};

TEST_F(Probe, NoGuardIsUnreachable) {
  const testing::ChildResult result = probe();
  const auto lines = output_lines(result.out);
  ASSERT_EQ(lines.size(), 5u) << result.out;
  EXPECT_TRUE(lines[0].starts_with("canal   : \\\\.\\pipe\\qrvs-")) << lines[0];
  EXPECT_EQ(lines[1], "substrat: injoignable (substrat injoignable)");
  EXPECT_EQ(lines[4], "Verifier le service : Get-Service QuorvaneCore");
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(Probe, AProgramServingThePipeNameIsRefused) {
  for (const testing::RunAs account : {testing::RunAs::StandardUser, testing::RunAs::Self}) {
    testing::RunningProgram squatter(testing::program_from_env("QUORV_PIPE_SQUATTER"), {"record"}, {}, account);
    ASSERT_TRUE(squatter.wait_for_output("ready")) << squatter.output();
    const testing::ChildResult result = probe();
    const auto lines = output_lines(result.out);
    ASSERT_GE(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[1], "substrat: refuse (le serveur du canal n'est pas le substrat)");
    EXPECT_EQ(result.exit_code, 1);
    ASSERT_TRUE(squatter.wait_for_output("connection: ")) << squatter.output();
    EXPECT_NE(squatter.output().find("connection: 0 bytes"), std::string::npos) << squatter.output();
  }
}

TEST_F(Probe, AStandardUsersProbeReadsTheHardenedGuard) {
  testing::RunningProgram guard(guard_.string(), {}, env());
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();
  testing::give_process_access_list(guard.process(), guard::kProcessSddl);
  ASSERT_FALSE(testing::standard_user_may_query(guard.pid()));

  const testing::ChildResult result = probe(testing::RunAs::StandardUser);
  const auto lines = output_lines(result.out);
  ASSERT_GE(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines[1], "version : 1.0.5") << result.out;
  EXPECT_EQ(result.exit_code, 0) << result.out;

  // Without the switch the guard fails the check: it does not run in the services' session.
  const testing::ChildResult strict =
      testing::run_program(guard_.string(), {"--sonde"}, {}, testing::RunAs::StandardUser);
  const auto strict_lines = output_lines(strict.out);
  ASSERT_GE(strict_lines.size(), 2u) << strict.out;
  EXPECT_EQ(strict_lines[1], "substrat: refuse (le serveur du canal n'est pas le substrat)");
}

TEST_F(Probe, RunningGuardAnswersTheProbe) {
  std::filesystem::copy_file(testing::program_from_env("QUORV_CHANNEL_CLIENT"), folder_ / "Quorvane.exe",
                             std::filesystem::copy_options::overwrite_existing);
  testing::RunningProgram guard(guard_.string(), {}, env());
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();

  // Any connection has the substrate publish on its next tick, the probe's own included: a probe whose Frame
  // request comes first finds no snapshot yet, a later one finds the first.
  const testing::ChildResult early = probe();
  const auto early_lines = output_lines(early.out);
  ASSERT_GE(early_lines.size(), 3u) << early.out;
  EXPECT_TRUE(early_lines[0].starts_with("canal   : \\\\.\\pipe\\qrvs-")) << early_lines[0];
  EXPECT_EQ(early_lines[1], "version : 1.0.5");
  if (early_lines[2] == "etat    : le substrat demarre, pas encore de photographie") {
    EXPECT_EQ(early_lines.size(), 3u) << early.out;
  } else {
    EXPECT_EQ(early_lines.back(), "ecriture: refusee a la sonde (attendu)") << early.out;
  }
  EXPECT_EQ(early.exit_code, 0);

  // The substrate publishes while a console is connected; the slot keeps the last text after it leaves.
  const auto published = [](const std::string& frame) { return frame.starts_with("{\"Frame\":\"{"); };
  const std::string frame =
      testing::console_frame_showing((folder_ / "Quorvane.exe").string(), "a published snapshot", published);
  ASSERT_TRUE(published(frame)) << frame;

  const testing::ChildResult result = probe();
  const auto lines = output_lines(result.out);
  const auto has = [&](const std::string& line) { return std::ranges::find(lines, line) != lines.end(); };
  const auto starting = [&](const std::string& start) {
    return std::ranges::find_if(lines, [&](const std::string& l) { return l.starts_with(start); });
  };
  EXPECT_EQ(lines.at(1), "version : 1.0.5");
  EXPECT_EQ(lines.at(2), "");
  EXPECT_EQ(lines.at(3), "--- memoire retenue ---");
  // The busiest programs get their units from the first rounds on: only the row is certain.
  EXPECT_NE(starting("memoire;unites_programmes;"), lines.end()) << result.out;
  EXPECT_TRUE(has("  mode          : lance a la main")) << result.out;
  EXPECT_NE(starting("  arret precedent: \""), lines.end()) << result.out;
  const auto cadence = starting("  cadence       : ");
  ASSERT_NE(cadence, lines.end()) << result.out;
  EXPECT_NE(*cadence, "  cadence       : ? Hz");
  EXPECT_TRUE(has("--- le journal sur disque ---")) << result.out;
  EXPECT_EQ(lines.back(), "ecriture: refusee a la sonde (attendu)") << result.out;
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(Probe, EachProbeShowsTheStateOfItsOwnMoment) {
  testing::RunningProgram guard(guard_.string(), {}, env());
  ASSERT_TRUE(guard.wait_for_output("le substrat veille")) << guard.output();

  // Only a guard still in its first tick has no snapshot to show.
  std::optional<long long> first;
  testing::wait_until(
      "a first snapshot shown by the probe",
      [&] {
        const testing::ChildResult result = probe();
        first = testing::probe_heartbeats(result.out);
        if (!first) {
          EXPECT_NE(result.out.find("pas encore de photographie"), std::string::npos) << result.out;
        }
        return first.has_value();
      },
      std::chrono::milliseconds(250));
  // A snapshot left by the previous visit would show the same count for ever;
  // each visit's own shows the ticks moving on, a second's worth and more.
  testing::wait_until(
      "a later probe showing the ticks moved on",
      [&] {
        const testing::ChildResult later = probe();
        const std::optional<long long> second = testing::probe_heartbeats(later.out);
        EXPECT_TRUE(second.has_value()) << later.out;
        return second && *second - *first > 60;
      },
      std::chrono::seconds(1));
}

}  // namespace
}  // namespace quorv
