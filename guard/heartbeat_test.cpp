/*
 * Tests the marker logic on real files under the temporary folder, with a fixed clock value so
 * that ages are exact. The fixture clears a folder named after the test before and after it runs.
 * One table covers the marker's contents and the rewrite; the tests after it block the path with a
 * folder or a file of the wrong kind.
 */
#include "guard/heartbeat.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorv::guard {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000;

class HeartbeatFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("quorv-heartbeat-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    // The "sub" level is not created here, so the missing-marker case also checks that the code
    // creates the folder.
    marker_ = folder_ / "sub" / std::string(kHeartbeatFileName);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void write(const std::string& content) {
    std::filesystem::create_directories(marker_.parent_path());
    // The temporary stream closes at the end of this statement, so the content is in the file
    // before the code under test reads it.
    std::ofstream(marker_, std::ios::binary) << content;
  }
  std::string content() const {
    std::ifstream in(marker_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path folder_;
  std::filesystem::path marker_;
};

TEST_F(HeartbeatFile, ReadingTableThenTheCurrentTimeAsBareDigits) {
  // The limits are kNow, accepted with age 0, and kNow + 1, refused as ahead of the clock. Twenty
  // nines do not fit in 64 bits.
  const struct {
    std::optional<std::string> content;
    HeartbeatReading expected;
  } cases[] = {
      {std::to_string(kNow - 90), {HeartbeatReading::Past, 90}},
      {std::to_string(kNow - 90) + "\n", {HeartbeatReading::Past, 90}},
      {"  " + std::to_string(kNow - 90) + " \r\n", {HeartbeatReading::Past, 90}},
      {"+" + std::to_string(kNow), {HeartbeatReading::Past, 0}},
      {"0", {HeartbeatReading::Invalid, 0}},
      {std::to_string(kNow + 1), {HeartbeatReading::Invalid, 0}},
      {"12a", {HeartbeatReading::Invalid, 0}},
      {"-5", {HeartbeatReading::Invalid, 0}},
      {"", {HeartbeatReading::Invalid, 0}},
      {"99999999999999999999", {HeartbeatReading::Invalid, 0}},
      {std::nullopt, {HeartbeatReading::Absent, 0}},
  };
  for (const auto& c : cases) {
    // Without this, the missing-marker case would find the marker rewritten by the case before it.
    std::filesystem::remove_all(folder_);
    if (c.content) write(*c.content);
    EXPECT_EQ(check_and_rewrite_heartbeat(marker_, kNow), c.expected) << c.content.value_or("<missing>");
    EXPECT_EQ(content(), std::to_string(kNow));
  }
}

TEST_F(HeartbeatFile, AnUnreadableMarkerThatExistsIsInvalid) {
  std::filesystem::create_directories(marker_);  // a folder in the marker's place cannot be read as a file
  EXPECT_EQ(check_and_rewrite_heartbeat(marker_, kNow).kind, HeartbeatReading::Invalid);
}

TEST_F(HeartbeatFile, AGuardThatCouldNotLookSaysUnknownNotClean) {
  std::filesystem::create_directories(folder_);
  // A file named "sub" keeps both the folder and the marker from being created, and the failed
  // write rules out a clean stop.
  std::ofstream(folder_ / "sub", std::ios::binary) << "a file where the folder should be";
  EXPECT_EQ(check_and_rewrite_heartbeat(marker_, kNow).kind, HeartbeatReading::Invalid);
  EXPECT_EQ(check_heartbeat_in(std::nullopt, kNow).kind, HeartbeatReading::Invalid);
  // The folder does not exist yet; the check creates it and writes there, so Absent stands.
  EXPECT_EQ(check_heartbeat_in(folder_ / "other", kNow).kind, HeartbeatReading::Absent) << "a usable folder";
}

TEST(Heartbeat, SnapshotWords) {
  EXPECT_EQ(last_stop_word(HeartbeatReading::Invalid), "unknown");
  EXPECT_EQ(last_stop_word(HeartbeatReading::Absent), "clean");
  EXPECT_EQ(last_stop_word(HeartbeatReading::Past), "interrupted");
}

}  // namespace
}  // namespace quorv::guard
