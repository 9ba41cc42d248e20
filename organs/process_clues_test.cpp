/*
 * Runs process_clues over a table of inputs and presences, comparing codes, score and regime, then
 * checks how repeated accusations of one pid are merged. The expected codes are in sorted order,
 * so the table also pins the ordering.
 */
#include "organs/process_clues.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quorv::organs {
namespace {

using Codes = std::vector<std::uint8_t>;

TEST(ProcessClues, CaseTable) {
  // 1000 ms idle is under the 120000 ms limit, so the user is present; pid 77 holds the
  // foreground.
  const PresenceRecord typing{.idle_ms = 1000, .foreground_pid = 77};
  // 300000 ms is past the limit; the same foreground pid shows that it counts for nothing while
  // the user is away.
  const PresenceRecord away{.idle_ms = 300000, .foreground_pid = 77};
  // Neither field is set, so away() and present() are both false.
  const PresenceRecord unknown{};
  struct Case {
    const char* name;
    ProcessClueInput input;
    PresenceRecord presence;
    Codes codes;
    float score;
    Regime regime;
  };
  // Expected scores are sums of the weights: the first case is 0.26 + 0.24 + 0.18 + 0.12 = 0.80,
  // the last 0.32 + 0.26 + 0.22 + 0.22 = 1.02. A case that leaves out elevation has the value 2,
  // unknown, and gets no code 2.
  const std::vector<Case> cases = {
      {"away, elevated, hidden, unfamiliar",
       {.name = "x.exe", .pid = 10, .elevation = 1, .flags = {.hidden = true}},
       away,
       {2, 3, 0, 7},
       0.80f,
       Regime::unusual},
      {"encoded command while typing: exactly the threshold",
       {.name = "x.exe", .pid = 10, .elevation = 0, .flags = {.encoded_command = true}},
       typing,
       {4, 0},
       0.52f,
       Regime::unusual},
      {"the foreground process while present",
       {.name = "x.exe", .pid = 77, .elevation = 1, .flags = {.encoded_command = true}},
       typing,
       {},
       0.0f,
       Regime::user},
      {"familiar, no flag, user away: user_absent never alone",
       {.name = "x.exe", .pid = 10, .familiar = true},
       away,
       {},
       -0.0f,
       Regime::habitual},
      {"document parent in capitals, unfamiliar, present",
       {.parent_name = "WINWORD.EXE", .name = "PowerShell.exe", .pid = 10},
       typing,
       {1, 0},
       0.48f,
       Regime::habitual},
      {"idle unknown counts as not present, never as away",
       {.name = "x.exe", .pid = 77, .elevation = 1, .flags = {.remote_fetch = true}},
       unknown,
       {6, 0, 7},
       0.52f,
       Regime::unusual},
      {"one heavy clue is not a beam",
       {.name = "v.exe", .pid = 10, .flags = {.recovery_tampering = true}, .familiar = true},
       typing,
       {10},
       0.50f,
       Regime::habitual},
      {"equal weights keep their gathering order",
       {.name = "x.exe",
        .pid = 10,
        .flags = {.policy_bypass = true, .remote_fetch = true},
        .familiar = true,
        .module_drop_zone = true,
        .disguised_module = true},
       typing,
       {9, 8, 5, 6},
       1.02f,
       Regime::unusual},
  };
  for (const Case& c : cases) {
    const ProcessClueResult r = process_clues(c.input, c.presence);
    EXPECT_EQ(r.codes, c.codes) << c.name;
    // The tolerance absorbs float rounding, but it also lets 0.0 pass for -0.0, hence the signbit
    // check below.
    EXPECT_NEAR(r.score, c.score, 1e-6) << c.name;
    EXPECT_EQ(r.regime, c.regime) << c.name;
  }
  // An empty clue list scores negative zero.
  const ProcessClueResult none = process_clues({.name = "x.exe", .familiar = true}, away);
  EXPECT_TRUE(std::signbit(none.score));
  EXPECT_FALSE(none.user_present);
}

TEST(ProcessClues, SoupconsKeepEachOrganOnceAndTheLatestName) {
  Soupcons soupcons;
  tag_process_organe(soupcons, 5, "a.exe", "processus");
  tag_process_organe(soupcons, 5, "b.exe", "fichiers");
  // A repeat from an organ already listed adds nothing and does not move it.
  tag_process_organe(soupcons, 5, "b.exe", "processus");
  ASSERT_EQ(soupcons.size(), 1u);
  EXPECT_EQ(soupcons[5].name, "b.exe");
  // The order is that of the first reports, not alphabetical.
  EXPECT_EQ(soupcons[5].organs, (std::vector<std::string_view>{"processus", "fichiers"}));
}

}  // namespace
}  // namespace quorv::organs
