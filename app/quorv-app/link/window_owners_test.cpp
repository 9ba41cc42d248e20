#include "app/quorv-app/link/window_owners.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quorv::app {
namespace {

// The system's answers, counting the questions.
struct Lookups {
  std::map<WindowOwners::Handle, WindowOwners::Owner> owners;
  int asked = 0;
  WindowOwners::Owner operator()(WindowOwners::Handle window) {
    ++asked;
    return owners.at(window);
  }
};

// One enumeration over `windows`, as the desktop facts make it.
std::vector<WindowOwners::Owner> enumerate(WindowOwners& memo, Lookups& lookups,
                                           const std::vector<WindowOwners::Handle>& windows) {
  std::vector<WindowOwners::Owner> found;
  for (const auto window : windows) {
    const auto owner = memo.owner(window, std::ref(lookups));
    memo.record(window, owner);
    found.push_back(owner);
  }
  memo.finish();
  return found;
}

TEST(WindowOwners, OnlyWindowsTheLastEnumerationMissedAreAskedFor) {
  WindowOwners memo;
  Lookups lookups{{{0x30, 7}, {0x10, 9}, {0x20, std::nullopt}, {0x40, 11}}};
  using Owners = std::vector<WindowOwners::Owner>;

  EXPECT_EQ(enumerate(memo, lookups, {0x30, 0x10, 0x20}), (Owners{7, 9, std::nullopt}));
  EXPECT_EQ(lookups.asked, 3);
  EXPECT_EQ(enumerate(memo, lookups, {0x10, 0x40, 0x20, 0x30}), (Owners{9, 11, std::nullopt, 7}));
  EXPECT_EQ(lookups.asked, 4) << "only the new window";
  EXPECT_EQ(memo.owner(0x40, std::ref(lookups)), 11) << "the foreground window between enumerations";
  EXPECT_EQ(lookups.asked, 4);

  // A window the last enumeration did not see is asked for again: its handle
  // may have gone to another program's window in between.
  enumerate(memo, lookups, {0x10});
  lookups.owners[0x30] = 12;
  EXPECT_EQ(enumerate(memo, lookups, {0x30, 0x10}), (Owners{12, 9}));
  EXPECT_EQ(lookups.asked, 5);
}

}  // namespace
}  // namespace quorv::app
