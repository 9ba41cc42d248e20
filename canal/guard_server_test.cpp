#include "canal/guard_server.hpp"

#include <gtest/gtest.h>

namespace quorv::canal {
namespace {

TEST(ServesAsGuard, ASystemOwnedPipeInTheServicesSessionAndTheGuardsFileWhereReadable) {
  const std::string guard = "C:\\Program Files\\Quorvane\\quorv-guard.exe";
  constexpr auto SY = ObjectOwner::LocalSystem;
  constexpr auto BA = ObjectOwner::Administrators;
  struct Case {
    const char* name;
    PipeServerFacts facts;
    bool system_only;
    bool any_account;
  };
  const Case cases[] = {
      // What a standard user's console sees of the service: the process stays closed to it.
      {"the service, process closed", {0u, BA, std::nullopt, guard}, true, true},
      {"the service, pipe owned by the system", {0u, SY, std::nullopt, guard}, true, true},
      {"the service, seen by an administrator", {0u, BA, guard, guard}, true, true},
      {"separators differ", {0u, BA, "C:/Program Files/Quorvane/quorv-guard.exe", guard}, true, true},
      {"a guard in the user's session", {1u, BA, guard, guard}, false, true},
      {"session unknown", {std::nullopt, BA, std::nullopt, guard}, false, true},
      // A standard user's squatter: its pipe is its own, wherever it runs.
      {"a squatter's own pipe", {1u, ObjectOwner::Other, std::nullopt, guard}, false, false},
      {"a squatter that closed its process", {0u, ObjectOwner::Other, std::nullopt, guard}, false, false},
      {"a pipe without an owner", {0u, ObjectOwner::Unreadable, guard, guard}, false, false},
      // The program file, where it can be read, must still be the guard's.
      {"another program", {0u, BA, "C:\\Users\\u\\squat.exe", guard}, false, false},
      {"a guard elsewhere", {0u, BA, "C:\\Temp\\quorv-guard.exe", guard}, false, false},
      {"letter case differs", {0u, BA, "C:\\Program Files\\Quorvane\\QUORV-GUARD.exe", guard}, false, false},
      {"expected file unknown", {0u, BA, guard, std::nullopt}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serves_as_guard(c.facts, GuardAccountRule::SystemOnly), c.system_only) << c.name;
    EXPECT_EQ(serves_as_guard(c.facts, GuardAccountRule::AnyAccount), c.any_account) << c.name;
  }
}

}  // namespace
}  // namespace quorv::canal
