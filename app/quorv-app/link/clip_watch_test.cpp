/*
 * Feeds the watch from a fake desktop, first with a table of tick sequences, then with one run
 * that withdraws it and turns it on again. An expected report gives the clues, the owner and the
 * number of writes, in that order. The first moment of a case only sets the baseline, so a report
 * takes at least two.
 */
#include "app/quorv-app/link/clip_watch.hpp"

#include <gtest/gtest.h>

#include "app/quorv-app/link/fake_desktop.hpp"

namespace quorv::app {
namespace {

using Clip = canal::requests::Clip;

// The desktop as one tick's clipboard step sees it.
struct Moment {
  std::uint32_t sequence;
  std::optional<std::uint32_t> owner;
  std::optional<std::uint64_t> idle;
  std::optional<std::uint32_t> foreground;
};

struct ClipCase {
  const char* name;
  std::vector<Moment> ticks;         // one clipboard step each, the watch on
  std::optional<Clip> at_last_tick;  // what the last step reports
};

// 5 s lies well below kClipIdleMs, so no clue comes from the idle time.
constexpr std::uint64_t kActive = 5000;
constexpr std::uint64_t kAway = 150000;

// n ticks at the same clipboard state.
std::vector<Moment> hold(Moment m, int n) { return std::vector<Moment>(n, m); }

std::vector<Moment> operator+(std::vector<Moment> a, const std::vector<Moment>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ClipWatch, ReportsOnlyChangesMadeWithNobodyAtTheKeyboardOrByAQuickNewOwner) {
  // In the new-owner cases the change to 6 sets the tick count to 0, the held ticks raise it, and
  // the step that sees 7 adds one more: 9 held ticks make 10, 11 make 12, which is still within
  // kClipOwnerTicks, and 12 make 13, which is not.
  const ClipCase cases[] = {
      {"the first step only reads", {{5, 9, kAway, 1}}, std::nullopt},
      {"unchanged", {{5, 9, kAway, 1}, {5, 9, kAway, 1}}, std::nullopt},
      {"active user, owner in front", {{5, 9, kActive, 9}, {6, 9, kActive, 9}}, std::nullopt},
      {"active user, owner behind: clue 1 alone", {{5, 9, kActive, 1}, {6, 9, kActive, 1}}, std::nullopt},
      {"nobody at the keyboard", {{5, 9, kAway, 1}, {6, 9, kAway, 1}}, Clip{{0, 1}, 9, 1}},
      {"119 s idle is still present", {{5, 9, 119000, 9}, {6, 9, 119000, 9}}, std::nullopt},
      {"120 s idle is away", {{5, 9, 120000, 9}, {6, 9, 120000, 9}}, Clip{{0}, 9, 1}},
      {"idle time unknown", {{5, 9, std::nullopt, 9}, {6, 9, std::nullopt, 9}}, Clip{{0}, 9, 1}},
      {"no owner", {{5, {}, kAway, 1}, {6, {}, kAway, 1}}, Clip{{0}, std::nullopt, 1}},
      {"writes count every step", {{5, 9, kAway, 9}, {7, 9, kAway, 9}}, Clip{{0}, 9, 2}},
      {"writes wrap with the counter", {{0xFFFFFFFF, 9, kAway, 9}, {1, 9, kAway, 9}}, Clip{{0}, 9, 2}},
      {"new owner 10 ticks after the last change",
       std::vector<Moment>{{5, 7, kActive, 7}, {6, 7, kActive, 7}} + hold({6, 7, kActive, 7}, 9) +
           std::vector<Moment>{{7, 8, kActive, 8}},
       Clip{{2}, 8, 1}},
      {"new owner 12 ticks after the last change",
       std::vector<Moment>{{5, 7, kActive, 7}, {6, 7, kActive, 7}} + hold({6, 7, kActive, 7}, 11) +
           std::vector<Moment>{{7, 8, kActive, 1}},
       Clip{{1, 2}, 8, 1}},
      {"new owner 13 ticks after the last change",
       std::vector<Moment>{{5, 7, kActive, 7}, {6, 7, kActive, 7}} + hold({6, 7, kActive, 7}, 12) +
           std::vector<Moment>{{7, 8, kActive, 8}},
       std::nullopt},
      {"an owner change needs a known earlier owner",
       std::vector<Moment>{{5, {}, kActive, 7}, {6, {}, kActive, 7}, {7, 8, kActive, 8}}, std::nullopt},
  };
  for (const ClipCase& c : cases) {
    // A new watch starts withdrawn and would report nothing until switched on.
    ClipWatch watch;
    watch.set_withdrawn(false);
    FakeDesktop desktop;
    std::optional<Clip> last;
    for (const Moment& m : c.ticks) {
      desktop.sequence = m.sequence;
      desktop.owner = m.owner;
      last = watch.step(desktop, m.idle, m.foreground);
    }
    EXPECT_EQ(last, c.at_last_tick) << c.name;
  }
}

TEST(ClipWatch, AWithdrawnWatchForgetsWhatItSaw) {
  ClipWatch watch;
  FakeDesktop desktop;
  desktop.owner = 7;
  desktop.sequence = 5;
  EXPECT_EQ(watch.step(desktop, kAway, 1), std::nullopt) << "withdrawn until a snapshot says otherwise";
  watch.set_withdrawn(false);
  EXPECT_EQ(watch.step(desktop, kActive, 7), std::nullopt);  // reads 5
  desktop.sequence = 6;
  EXPECT_EQ(watch.step(desktop, kActive, 7), std::nullopt);  // owner 7 remembered

  watch.set_withdrawn(true);
  desktop.sequence = 9;
  // This step drops the baseline 6, owner 7 and the tick count, and leaves the 9 unread.
  EXPECT_EQ(watch.step(desktop, kAway, 1), std::nullopt);
  watch.set_withdrawn(false);
  desktop.owner = 8;
  // Sequence 9 becomes the new baseline; compared with the old 6 it would have been a change of 3
  // writes.
  EXPECT_EQ(watch.step(desktop, kAway, 8), std::nullopt) << "back on, the step only reads again";
  desktop.sequence = 10;
  // A surviving owner 7 with its small tick count would add clue 2; the foreground equals the
  // owner, which keeps clue 1 out.
  EXPECT_EQ(watch.step(desktop, kAway, 8), (Clip{{0}, 8, 1})) << "neither owner 7 nor the old tick count survive";
}

}  // namespace
}  // namespace quorv::app
