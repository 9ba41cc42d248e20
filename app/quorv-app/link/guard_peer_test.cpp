/*
 * Runs a table of server facts through both account rules, each row stating the verdict expected
 * under either one.
 */
#include "app/quorv-app/link/guard_peer.hpp"

#include <gtest/gtest.h>

namespace quorv::app {
namespace {

TEST(ServesAsGuard, OnlyTheGuardBesideTheConsoleRunningAsSystem) {
  const std::string guard = "C:\\Program Files\\Quorvane\\quorv-guard.exe";
  struct Case {
    const char* name;
    PipeServerFacts facts;
    bool system_only;
    bool any_account;
  };
  // A wrong or missing path is refused under both rules, while a false or unknown account fails
  // only the stricter one. Slashes and backslashes compare as equal, but the program name in
  // capitals is expected to be refused.
  const Case cases[] = {
      {"the guard as system", {guard, guard, true}, true, true},
      {"the guard as a user", {guard, guard, false}, false, true},
      {"the guard, account unknown", {guard, guard, std::nullopt}, false, true},
      {"separators differ", {"C:/Program Files/Quorvane/quorv-guard.exe", guard, true}, true, true},
      {"letter case differs", {"C:\\Program Files\\Quorvane\\QUORV-GUARD.exe", guard, true}, false, false},
      {"another program", {"C:\\Users\\u\\squat.exe", guard, true}, false, false},
      {"a guard elsewhere", {"C:\\Temp\\quorv-guard.exe", guard, true}, false, false},
      {"server unknown", {std::nullopt, guard, true}, false, false},
      {"console's folder unknown", {guard, std::nullopt, true}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serves_as_guard(c.facts, GuardAccountRule::SystemOnly), c.system_only) << c.name;
    EXPECT_EQ(serves_as_guard(c.facts, GuardAccountRule::AnyAccount), c.any_account) << c.name;
  }
}

}  // namespace
}  // namespace quorv::app
