/*
 * Runs the real reading on the machine at hand, so it needs a user signed in at the console and an
 * account allowed to query that session's token. Otherwise the first assertion ends the test.
 */
#include <gtest/gtest.h>

#include "organs/console_user.hpp"

namespace quorv::organs {
namespace {

TEST(ConsoleUser, TheSessionUserAndTheirFolders) {
  const auto user = read_console_user_profile();
  ASSERT_TRUE(user.has_value());
  EXPECT_TRUE(user->sid.starts_with("S-1-5-")) << user->sid;
  EXPECT_TRUE(std::filesystem::is_directory(user->profile)) << user->profile.string();
  EXPECT_EQ(console_user_cached(), user);
  EXPECT_EQ(console_roaming_folder(), user->profile / "AppData" / "Roaming");
  EXPECT_EQ(console_local_folder(), user->profile / "AppData" / "Local");
}

}  // namespace
}  // namespace quorv::organs
