#include "app/quorv-app/shell/console_place_claim.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace quorv::app {
namespace {

// Only a name another object holds keeps a start from running: every other
// failure to make the mutex lets the console run without one.
TEST(PlaceClaim, OnlyANameHeldBySomethingElseStopsTheStart) {
  struct Case {
    const char* what;
    bool handle_came_back;
    std::uint32_t error;
    PlaceClaim claim;
  };
  const Case cases[] = {
      {"a new mutex", true, 0, PlaceClaim::taken},
      {"the mutex existed (a console, or a program of the user)", true, 183, PlaceClaim::held},
      {"an event, semaphore, mapping or timer has the name", false, 6, PlaceClaim::held},
      {"an existing object closed to this user", false, 5, PlaceClaim::held},
      {"the path to the name leads nowhere", false, 3, PlaceClaim::unguarded},
      {"the name is refused", false, 123, PlaceClaim::unguarded},
      {"no system resources", false, 1450, PlaceClaim::unguarded},
      {"no memory", false, 8, PlaceClaim::unguarded},
  };
  for (const Case& c : cases) EXPECT_EQ(place_claim(c.handle_came_back, c.error), c.claim) << c.what;
}

}  // namespace
}  // namespace quorv::app
