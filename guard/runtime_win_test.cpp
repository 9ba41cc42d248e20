/*
 * Runs prepare_runtime against the machine's real mutex, pipe name and marker folder, and reads
 * what the threads would receive without starting them. A PreparedRuntime keeps its mutex for as
 * long as the test holds it, which lets one test provoke a second start and lets the next begin
 * afresh. Because these names are shared by the whole machine, a guard running alongside would
 * change the results.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>

#include "guard/runtime.hpp"
#include "sys/protected_folder.hpp"
#include "sys/utf.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/standard_user.hpp"

namespace quorv::guard {
namespace {

// Each test gets a fresh APPDATA so the heartbeat marker lands in a folder of its own.
class RuntimeStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORV_ASSERT_SANDBOXED();  // the substrate plants canaries and decoys
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    appdata_ = std::filesystem::path(temp) / ("quorv-runtime-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(appdata_);
    std::filesystem::create_directories(appdata_);
    // Changes the environment of the whole test process, so SetUp sets it anew for each test.
    _wputenv_s(L"APPDATA", appdata_.c_str());
  }
  void TearDown() override { std::filesystem::remove_all(appdata_); }

  std::filesystem::path marker() const { return appdata_ / "Quorvane" / "veille.marque"; }

  std::filesystem::path appdata_;
};

TEST_F(RuntimeStartTest, ConsoleModeHardensWithoutProcessRights) {
  const PreparedRuntime prepared = prepare_runtime(false);
  ASSERT_EQ(prepared.result.outcome, RuntimeStart::Outcome::Started);
  const auto& report = prepared.start.hardening;
  EXPECT_TRUE(report.console_mode);
  EXPECT_FALSE(report.process_rights);
  // A false process_rights could also mean a failed attempt; the absence of such a failure shows
  // the step was left out.
  for (const auto& failure : report.failures) EXPECT_EQ(failure.find("droits du processus"), std::string::npos);
  EXPECT_FALSE(prepared.start.service_mode);
  EXPECT_EQ(*prepared.result.marker_path, marker());
  EXPECT_TRUE(std::filesystem::exists(marker()));
  // Also shows that the mutex was not refused, since that would have posted an event.
  EXPECT_TRUE(prepared.shared->drain_inbox().empty()) << "no one serves the pipe";
}

TEST_F(RuntimeStartTest, ASecondStartInTheSameMachineTouchesNothing) {
  const PreparedRuntime first = prepare_runtime(false);
  ASSERT_EQ(first.result.outcome, RuntimeStart::Outcome::Started);
  // Replaces the marker with a text of the test's own, so any rewrite by the second start would
  // show. The first result must stay alive, as it holds the mutex.
  std::ofstream(marker(), std::ios::binary | std::ios::trunc) << "12a";
  const PreparedRuntime second = prepare_runtime(false);
  EXPECT_EQ(second.result.outcome, RuntimeStart::Outcome::AlreadyRunning);
  EXPECT_EQ(second.shared, nullptr);
  std::ifstream in(marker(), std::ios::binary);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "12a");
}

TEST_F(RuntimeStartTest, WithoutApplicationDataTheMarkerGoesToTheProductFolder) {
  // An empty value removes the variable on Windows.
  _wputenv_s(L"APPDATA", L"");
  const PreparedRuntime prepared = prepare_runtime(false);
  const auto product = sys::product_dir();
  ASSERT_TRUE(product.has_value());
  EXPECT_EQ(*prepared.result.marker_path, *product / "veille.marque");
  EXPECT_TRUE(std::filesystem::exists(*prepared.result.marker_path));
}

TEST_F(RuntimeStartTest, AForeignServerOnThePipeNameIsReportedOnce) {
  const std::string squatter = testing::program_from_env("QUORV_PIPE_SQUATTER");
  {
    // The inner block ends this program before the busy one starts on the same pipe name.
    testing::RunningProgram foreign(squatter, {});
    ASSERT_TRUE(foreign.wait_for_output("ready"));
    const PreparedRuntime prepared = prepare_runtime(false);
    const auto events = prepared.shared->drain_inbox();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, "event.channel_unknown_caller");
    EXPECT_EQ(events[0].message, "un programme inconnu s'est presente au canal");
    EXPECT_EQ(events[0].owner, "substrat");
    EXPECT_EQ(events[0].weight, 0.8f);
    EXPECT_EQ(events[0].verdict, 2);
    EXPECT_EQ(events[0].tick, 0u);
    EXPECT_FALSE(prepared.status->unknown_caller()) << "the flag is the channel's to set";
  }
  {
    testing::RunningProgram busy(squatter, {"busy"});
    ASSERT_TRUE(busy.wait_for_output("ready"));
    // The earlier PreparedRuntime is gone by now; if it still held the mutex, this start would
    // return early with a null shared state.
    const PreparedRuntime prepared = prepare_runtime(false);
    EXPECT_TRUE(prepared.shared->drain_inbox().empty()) << "a busy pipe is not reported";
  }
}

TEST_F(RuntimeStartTest, ASingleInstanceMutexAStandardUserMadeFirstDoesNotKeepTheGuardFromStarting) {
  // Declared outside the inner block so the mutex still exists, with the standard user as its
  // maker, when the guard starts under the test's own account.
  sys::Handle squatted;
  {
    const testing::AsStandardUser standard_user;
    squatted.reset(CreateMutexW(nullptr, TRUE, L"Global\\Quorvane.Substrat.Unique"));
  }
  ASSERT_TRUE(squatted);
  const PreparedRuntime prepared = prepare_runtime(false);
  EXPECT_EQ(prepared.result.outcome, RuntimeStart::Outcome::Started);
  const auto events = prepared.shared->drain_inbox();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "event.control_object_refused");
  // Only the beginning is compared, because the creator's name depends on the machine.
  EXPECT_TRUE(events[0].detail.starts_with("Global\\Quorvane.Substrat.Unique ; createur : ")) << events[0].detail;
  EXPECT_EQ(events[0].verdict, 2);
}

}  // namespace
}  // namespace quorv::guard
