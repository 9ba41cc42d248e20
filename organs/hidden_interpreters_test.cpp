/*
 * Checks name matching, the walk over a process list and the tracking of hidden interpreters over
 * several checks. The tracking tests share a fixture whose tracker survives from one call to the
 * next within a test, so the order of the calls is part of what they prove: each expectation
 * depends on the sightings and reports left by the calls before it.
 */
#include "organs/hidden_interpreters.hpp"

#include <gtest/gtest.h>

namespace quorv::organs {
namespace {

using enum HiddenClue;

TEST(HiddenInterpreters, NamesAreTheEightInterpretersIgnoringCase) {
  for (std::string_view name : {"PowerShell.EXE", "cmd.exe", "PWSH.exe", "mshta.exe", "WScript.exe", "cscript.exe",
                                "rundll32.exe", "regsvr32.exe"})
    EXPECT_TRUE(is_script_interpreter(name)) << name;
  // Near misses: the whole name has to match, so a missing extension, an extra prefix or a
  // trailing space is enough to fail.
  for (std::string_view name : {"powershell_ise.exe", "", "cmd", "xcmd.exe", "cmd.exe "})
    EXPECT_FALSE(is_script_interpreter(name)) << name;
}

TEST(HiddenInterpreters, TheWalkNamesEachInterpretersParent) {
  ProcessView shell{.name = "explorer.exe", .pid = 10};
  ProcessView cmd{.name = "cmd.exe", .has_parent = 1, .parent = 10, .pid = 11};
  // Pid 99 is not in the names map, as if the parent had exited, so the parent name stays empty.
  ProcessView orphan{.name = "PowerShell.exe", .has_parent = 1, .parent = 99, .pid = 12};
  ProcessView rootless{.name = "wscript.exe", .pid = 13};
  const std::vector<ProcessView> views{shell, cmd, orphan, rootless};
  const std::map<std::uint32_t, std::string> names{{10, "explorer.exe"}, {11, "cmd.exe"}, {12, "PowerShell.exe"}};
  std::span<const ProcessView> rest(views);
  std::vector<InterpreterProcess> found;
  while (auto process = next_interpreter_process(rest, names)) found.push_back(*process);
  EXPECT_EQ(found, (std::vector<InterpreterProcess>{
                       {"cmd.exe", "explorer.exe", 11}, {"PowerShell.exe", "", 12}, {"wscript.exe", "", 13}}));
}

class Tracker : public ::testing::Test {
 protected:
  std::vector<HiddenInterpreterFinding> check(std::vector<InterpreterProcess> interpreters, bool away,
                                              std::set<std::uint32_t> visible = {}) {
    // powershell.exe counts as familiar so that a chain can be tested without the unknown parent
    // clue; cmd.exe is left out and earns both.
    return track_hidden_interpreters(tracker, interpreters, visible, away, [](std::string_view name) {
      return name == "explorer.exe" || name == "powershell.exe";
    });
  }
  HiddenInterpreterTracker tracker;
};

TEST_F(Tracker, AHiddenChainIsReportedWithTwoCluesThenThreeThenNotAgain) {
  const InterpreterProcess cmd{"cmd.exe", "powershell.exe", 7};
  EXPECT_EQ(check({cmd}, true),
            (std::vector<HiddenInterpreterFinding>{{"cmd.exe", "powershell.exe", {absent, chain}, 7}}));
  EXPECT_TRUE(check({cmd}, true).empty());
  // Third sighting: 3 exceeds the threshold of 2, which adds lasting and lifts the clues from two
  // to three.
  EXPECT_EQ(check({cmd}, true),
            (std::vector<HiddenInterpreterFinding>{{"cmd.exe", "powershell.exe", {absent, chain, lasting}, 7}}));
  EXPECT_TRUE(check({cmd}, true).empty());
  EXPECT_EQ(tracker.sightings.at(7), 4u);
}

TEST_F(Tracker, AFamiliarParentWithTheUserPresentIsNeverReported) {
  const InterpreterProcess cmd{"cmd.exe", "explorer.exe", 7};
  // From the third pass on lasting is earned, but it is the only clue, and one is below the
  // minimum of two.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(check({cmd}, false).empty()) << i;
  // A parent that exited earns neither chain nor unknown parent.
  EXPECT_TRUE(check({{"cmd.exe", "", 8}}, true).empty());
}

TEST_F(Tracker, AVisibleWindowForgetsTheHistory) {
  const InterpreterProcess hidden{"cmd.exe", "cmd.exe", 7};
  ASSERT_EQ(check({hidden}, true).size(), 1u);  // away, chain, unknown parent
  // Had the report of three clues survived this check, the same three would not exceed it and the
  // next one would stay silent.
  EXPECT_TRUE(check({hidden}, true, {7}).empty());
  EXPECT_TRUE(tracker.sightings.empty());
  EXPECT_TRUE(tracker.reported.empty());
  // Hidden again: it starts over and is handed out again from two clues.
  ASSERT_EQ(check({hidden}, true).size(), 1u);
  EXPECT_EQ(tracker.sightings.at(7), 1u);
  // An ended process leaves both maps.
  EXPECT_TRUE(check({}, true).empty());
  EXPECT_TRUE(tracker.sightings.empty() && tracker.reported.empty());
}

}  // namespace
}  // namespace quorv::organs
