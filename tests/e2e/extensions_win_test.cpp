// The guard in console mode reads the browser extensions of a Chrome profile
// in the console user's local application data and publishes them.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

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
    // The browser folders only when this test made them.
    for (fs::path p = user_data_; p.filename() != "Local" && fs::is_empty(p, ignored); p = p.parent_path())
      fs::remove(p, ignored);
  }

  fs::path folder_;
  fs::path guard_;
  fs::path user_data_;
  fs::path profile_;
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

}  // namespace
}  // namespace quorv
