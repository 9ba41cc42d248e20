/*
 * Drives the substrate's loop tick by tick on a fake platform whose clock moves when the loop
 * sleeps, so minutes of ticks pass at once and each chore's tick can be checked exactly. Most
 * cases set state or leave a report in the shared state, run some ticks, then read the mesh, the
 * fake's records or the journal's recent events. The cases about ending go through run_loop
 * instead, since the resumes, the journal's closing and the end flags belong to it. Tick numbers
 * count from 1 and add up across the calls within a case.
 */
#include "substrate/substrate_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "journal/entree_format.hpp"
#include "reactions/fake_platform.hpp"
#include "substrate/state/fixed_assemblies.hpp"
#include "substrate/state/marker_files.hpp"
#include "substrate/state/settings_keeping.hpp"
#include "tests/support/testdata.hpp"

namespace quorv::substrate {
namespace {

using testing::FakePlatform;

// A substrate with its fixed assemblies built, and a fake platform that reads the mesh's tick
// through a pointer, so its records of saves and publications can name the tick they came in.
class LoopTest : public ::testing::Test {
 protected:
  LoopTest() {
    build_fixed_assemblies(s.state, s.mesh);
    platform.mesh_tick = &s.mesh.tick;
    // All three instants start at the fake's present, so the first tick sees no time gone by; the
    // stall, rate and marker figures below are counted from here.
    s.run_start = s.loop.previous_tick_start = s.loop.rate_window_start = platform.now();
  }

  void ticks(std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) run_tick(s, shared, channel, platform);
  }

  // Gives one tick per matching event, in journal order, so comparing with a one-item list checks
  // both when the event came and that it came once. It sees what recent_events still holds.
  std::vector<std::uint64_t> ticks_with_key(std::string_view key) const {
    std::vector<std::uint64_t> at;
    for (const RecentEvent& e : s.journal.recent_events)
      if (e.event.key == key) at.push_back(e.event.tick);
    return at;
  }

  Substrate s;
  canal::SharedState shared;
  canal::ChannelStatus channel;
  canal::RunFlags flags;
  FakePlatform platform;
};

TEST_F(LoopTest, PeriodicChoresComeAtTheirFirstTicks) {
  s.state.vault.emplace();
  s.state.running_processes = 1000;  // a review moves the capacity to 360
  const auto marker = std::filesystem::temp_directory_path() / "quorv-loop-test" / "veille.marque";
  // A marker left by an earlier run would make the check at tick 3,599 fail.
  std::filesystem::remove(marker);
  s.heartbeat_marker = std::make_shared<const std::filesystem::path>(marker);
  platform.unix_now = 1'700'000'000;

  ticks(599);
  EXPECT_EQ(s.mesh.energy_capacity, 120.0f);
  ticks(1);  // tick 600
  EXPECT_EQ(s.mesh.energy_capacity, 360.0f);

  ticks(2999);  // to tick 3,599
  EXPECT_FALSE(marker_exists(marker));
  ticks(1);  // tick 3,600 begins 3,599 tick lengths (59.98 s, whole 59) after the start
  // The expected text is the set wall clock less the whole seconds run: 1,700,000,000 - 59 =
  // 1,699,999,941.
  ASSERT_EQ(read_marker(marker), "1699999941");
  EXPECT_TRUE(platform.vault_saves_at_tick.empty());
  ticks(1);  // tick 3,601
  EXPECT_EQ(platform.vault_saves_at_tick, (std::vector<std::uint64_t>{3601}));
  // Saves lie kSettingsSaveTicks + 1 ticks apart, not 3,600: the first at 3,601, the next at 3,601
  // + 3,601 = 7,202.
  ticks(3601);
  EXPECT_EQ(platform.vault_saves_at_tick, (std::vector<std::uint64_t>{3601, 7202}));

  // Stops at tick 17,999, one short of the first report. At 60 ticks a second that report comes
  // after 5 minutes, and the next 108,000 ticks, or 30 minutes, later.
  ticks(18'000 - 7202 - 1);
  EXPECT_TRUE(ticks_with_key("event.memory_report").empty());
  ticks(1);
  EXPECT_EQ(ticks_with_key("event.memory_report"), (std::vector<std::uint64_t>{18'000}));
  ticks(126'000 - 18'000);
  EXPECT_EQ(ticks_with_key("event.memory_report"), (std::vector<std::uint64_t>{18'000, 126'000}));
  std::filesystem::remove(marker);
}

TEST_F(LoopTest, CapacityReviewKeepsTheAvailableShare) {
  s.mesh.energy_available = 60.0f;
  s.state.running_processes = 1000;
  // Brings the review into the very next tick. Capacity goes from 120 to 360, so the 60 available
  // must grow to about 180 to stay at half.
  s.loop.capacity_countdown = 1;
  ticks(1);
  EXPECT_EQ(s.mesh.energy_capacity, 360.0f);
  // The mesh cycle ran first this tick; the share it left is what scales.
  EXPECT_NEAR(s.mesh.energy_available / s.mesh.energy_capacity, 0.5f, 0.01f);
}

TEST_F(LoopTest, NoReviewWhileNoProcessWasCounted) {
  s.loop.capacity_countdown = 1;
  ticks(1);
  EXPECT_EQ(s.mesh.energy_capacity, 120.0f);
  // The countdown starts over even though the review changed nothing, so the next attempt comes a
  // whole period later and not on the following tick.
  EXPECT_EQ(s.loop.capacity_countdown, kCapacityReviewTicks);
}

TEST_F(LoopTest, ConsoleStopEndsTheLoopAtTheHeadOfTheNextTick) {
  // The fake clock's sleeps count the ticks that ran; the stop arrives during tick 5.
  struct StopAtTick : FakePlatform {
    canal::SharedState* shared = nullptr;
    void sleep_for(std::chrono::nanoseconds d) override {
      // The base call goes first so that sleeps already counts this one. The request is thus made
      // as tick 4's sleep ends; tick 5 takes it and runs whole, and the head of tick 6 finds the
      // gate open.
      FakePlatform::sleep_for(d);
      if (sleeps == 4) shared->request_stop();
    }
  } stopping;
  s.state.frozen.programs = {{41, "a.exe"}, {42, "b.exe"}};
  // Both programs must be suspended and have an open process in the frozen state, from the same
  // fake that run_loop is given, for the resumes to show in its records.
  for (std::uint32_t pid : {41u, 42u}) {
    stopping.running[pid].suspended = true;
    s.state.frozen.processes[pid] = stopping.open_process(pid, 0);
  }
  stopping.shared = &shared;
  stopping.mesh_tick = &s.mesh.tick;
  run_loop(s, shared, channel, flags, stopping);

  EXPECT_EQ(stopping.sleeps, 5u);  // tick 5 ran to its end, tick 6 never began
  EXPECT_EQ(s.mesh.tick, 5u);
  EXPECT_EQ(stopping.resumed, (std::vector<std::uint32_t>{41, 42}));
  // The resumes come before the wait for the journal's writer, so the event telling of them can
  // still be written; its detail is the number of programs released.
  EXPECT_EQ(stopping.order, (std::vector<std::string>{"resume", "resume", "journal-wait"}));
  EXPECT_TRUE(flags.substrate_finished && flags.substrate_stopped);
  EXPECT_FALSE(flags.substrate_failed);
  EXPECT_FALSE(s.journal.sender);
  ASSERT_EQ(ticks_with_key("event.hold_released_on_stop").size(), 1u);
  EXPECT_EQ(s.journal.recent_events.back().event.detail, "2");
}

TEST_F(LoopTest, AFailureInATickEndsTheLoopLikeAStopWithTheCauseInTheJournal) {
  struct FailingPublication : FakePlatform {
    void publish(const Publication&) override { throw std::runtime_error("emplacement casse"); }
  } failing;
  failing.mesh_tick = &s.mesh.tick;
  // Without a connection nothing is published, and the throwing publish would not be reached.
  channel.note_connection();
  run_loop(s, shared, channel, flags, failing);

  // The mesh cycle had run before the publication threw, so the tick counts as 1, and the
  // journalled failure carries that tick with the exception's text as its detail.
  EXPECT_EQ(s.mesh.tick, 1u);
  EXPECT_EQ(failing.order.back(), "journal-wait") << "the journal is written out";
  EXPECT_TRUE(flags.substrate_finished && flags.substrate_stopped);
  EXPECT_TRUE(flags.substrate_failed) << "so the guard's stop says it failed";
  EXPECT_EQ(ticks_with_key("event.substrate_failed"), std::vector<std::uint64_t>{1});
  const auto failed = std::ranges::find_if(
      s.journal.recent_events, [](const RecentEvent& e) { return e.event.key == "event.substrate_failed"; });
  ASSERT_NE(failed, s.journal.recent_events.end());
  EXPECT_EQ(failed->event.detail, "emplacement casse");
}

TEST_F(LoopTest, StopEventEndsTheLoopLikeTheConsole) {
  platform.stop_event = true;
  run_loop(s, shared, channel, flags, platform);
  // The platform's stop event is taken inside tick 1, which runs to its end; the gate ends the
  // loop at the head of the next. A service stop already requested, tested further down, prevents
  // even the first tick.
  EXPECT_EQ(s.mesh.tick, 1u);
  EXPECT_TRUE(flags.substrate_finished);
  EXPECT_FALSE(flags.substrate_failed);
  EXPECT_TRUE(ticks_with_key("event.hold_released_on_stop").empty());
}

// Moves of the clock whose summary had not come due when the loop stops are
// told as it ends, with their count and net move.
TEST_F(LoopTest, TheClocksMovesWaitingForTheirSummaryAreToldAsTheLoopEnds) {
  s.state.round.perception.clock_moves_told.waiting = 3;
  // The net move is in units of 100 ns: -600,000 of them are -60 ms, told as "-0.060 s". The
  // waiting count must return to zero, or the same moves could be told again.
  s.state.round.perception.clock_moves_told.waiting_net = -600'000;
  platform.stop_event = true;
  run_loop(s, shared, channel, flags, platform);
  const auto told = std::ranges::find_if(
      s.journal.recent_events, [](const RecentEvent& e) { return e.event.key == "event.clock_moves_summed"; });
  ASSERT_NE(told, s.journal.recent_events.end());
  EXPECT_EQ(told->event.detail, "3");
  ASSERT_EQ(told->event.trace.size(), 1u);
  EXPECT_EQ(told->event.trace[0].value, "-0.060 s");
  EXPECT_EQ(s.state.round.perception.clock_moves_told.waiting, 0u);
}

TEST_F(LoopTest, ServiceStopBeforeTheFirstTickRunsNoTick) {
  flags.service_stop_requested = true;
  run_loop(s, shared, channel, flags, platform);
  EXPECT_EQ(s.mesh.tick, 0u);
  EXPECT_EQ(platform.order, (std::vector<std::string>{"journal-wait"}));
  EXPECT_TRUE(flags.substrate_stopped);
}

TEST_F(LoopTest, WithoutCollapseAssemblyTheStopRequestExcitesNothing) {
  // This substrate skips build_fixed_assemblies, so neither stop request finds an assembly to
  // excite and the gate stays closed. The ticks are run by hand because run_loop would not end
  // here.
  Substrate bare;
  bare.run_start = bare.loop.previous_tick_start = bare.loop.rate_window_start = platform.now();
  shared.request_stop();
  platform.stop_event = true;
  for (int i = 0; i < 3; ++i) run_tick(bare, shared, channel, platform);
  EXPECT_FALSE(collapse_gate_open(bare));
}

TEST_F(LoopTest, PublishesOnlyWhileAConsoleListens) {
  ticks(10);
  EXPECT_TRUE(platform.published_at_tick.empty());
  EXPECT_FALSE(shared.copy_photographie());

  // A countdown still at 3 must not delay a new connection: the first publication comes in the
  // next tick, 11, then every kPublishEveryTicks, at 15 and 19.
  s.loop.publish_countdown = 3;
  const std::uint64_t connection = channel.note_connection();  // seen during tick 10
  // A wait of zero milliseconds turns the call into a question: has anything been published for
  // this connection yet?
  EXPECT_FALSE(channel.wait_for_publication(connection, std::chrono::milliseconds(0)));
  ticks(10);
  EXPECT_EQ(platform.published_at_tick, (std::vector<std::uint64_t>{11, 15, 19}));
  EXPECT_TRUE(channel.wait_for_publication(connection, std::chrono::milliseconds(0)))
      << "the connection's Frame may be answered";

  channel.note_connection_end();
  // At the old pace ticks 23 and 27 would have published; with the connection ended, neither does.
  ticks(8);
  EXPECT_EQ(platform.published_at_tick.size(), 3u);
}

TEST_F(LoopTest, PacingSleepsTheRestOfTheTickAndCountsOverruns) {
  struct SlowWork : FakePlatform {
    std::chrono::nanoseconds work{0};
    std::vector<std::chrono::nanoseconds> slept;
    bool in_tick = false;
    Instant now() override {
      // The tick's own clock reading comes first; later readings see the work done.
      if (!in_tick) {
        in_tick = true;
        return clock;
      }
      return clock + work;
    }
    void sleep_for(std::chrono::nanoseconds d) override {
      slept.push_back(d);
      // The fake charges the work and the sleep together, so the next tick starts a full tick
      // length after this one: 5 ms of work plus 11.67 ms of sleep.
      clock += work + d;
      in_tick = false;
    }
  } slow;
  slow.work = std::chrono::milliseconds(5);
  run_tick(s, shared, channel, slow);
  ASSERT_EQ(slow.slept.size(), 1u);
  EXPECT_EQ(slow.slept[0], kTickLength - std::chrono::milliseconds(5));

  // 20 ms of work exceeds the 16.67 ms tick, so nothing is left to sleep: no second sleep is
  // recorded and the tick is counted as skipped.
  slow.work = std::chrono::milliseconds(20);
  slow.in_tick = false;
  run_tick(s, shared, channel, slow);
  EXPECT_EQ(slow.slept.size(), 1u);
  EXPECT_EQ(s.loop.skipped_ticks, 1u);
}

TEST_F(LoopTest, MeasuredRateFollowsTheHalfSecondWindow) {
  ticks(30);  // the rate is read before the tick's sleep: tick 30 still sees less than half a second
  EXPECT_EQ(s.loop.measured_hz, 60.0f);
  EXPECT_EQ(s.loop.rate_ticks, 30u);
  // Tick 30 sees 29 tick lengths, about 483 ms. Tick 31 sees 30 of them, 500,000,010 ns, which
  // just passes kMeasureWindow; the next window then closes 30 ticks later, at tick 61.
  ticks(1);  // the first window closes
  EXPECT_EQ(s.loop.rate_ticks, 0u);
  ticks(30);  // a whole window of 30 paced ticks
  EXPECT_EQ(s.loop.rate_ticks, 0u);
  EXPECT_NEAR(s.loop.measured_hz, 60.0f, 0.01f);
}

TEST_F(LoopTest, ADistressReactionSurfacesTheConsoleFor1800Ticks) {
  ticks(999);
  shared.request_distress();
  ticks(1);
  EXPECT_EQ(ticks_with_key("event.distress_pressed"), (std::vector<std::uint64_t>{1000}));
  EXPECT_TRUE(s.loop.distress_surface.surface());
  ticks(1799);
  EXPECT_TRUE(s.loop.distress_surface.surface()) << "tick 2799";
  // Connecting just before tick 2,800 makes that tick publish, so the snapshot itself shows the
  // surfacing ended, 1,800 ticks after the press at 1,000.
  channel.note_connection();
  ticks(1);
  EXPECT_FALSE(s.loop.distress_surface.surface()) << "tick 2800";
  EXPECT_EQ(platform.published_surface, std::vector<bool>{false});
}

TEST_F(LoopTest, InboxEventsAreJournalledWithTheMeshTick) {
  ticks(3);
  canal::InboxEvent event = canal::app_gone_event();
  // Posted after tick 3, the event carries tick 4: the tick that takes it from the inbox gives the
  // number, not the moment of posting.
  shared.post_event(event);
  ticks(1);
  ASSERT_EQ(ticks_with_key("event.app_gone"), (std::vector<std::uint64_t>{4}));
}

TEST_F(LoopTest, ConsoleReportsReachTheRound) {
  shared.request_distress();
  shared.deposit_presence({.idle_ms = 1200, .foreground = 7});
  shared.deposit_windows({3, 5, 3});
  // 40 reports wait for a single tick and 32 are kept, the bound on pending clips. The window
  // list's repeated 3 likewise folds into a set of two pids.
  for (int i = 0; i < 40; ++i) shared.deposit_clip({.clues = {0, 2}, .owner = 9, .writes = 1});
  ticks(1);
  EXPECT_EQ(s.state.distress_presses, 1u);
  ASSERT_TRUE(s.state.presence);
  EXPECT_EQ(s.state.presence->report.idle_ms, 1200u);
  ASSERT_TRUE(s.state.windows);
  EXPECT_EQ(s.state.windows->pids, (std::set<std::uint32_t>{3, 5}));
  EXPECT_EQ(s.state.pending_clips.size(), kMaxPendingClipReports);
}

TEST(PendingClip, KeepsCluesBelowThreeAndCollapsesRuns) {
  struct Case {
    std::vector<std::uint8_t> clues;
    std::optional<std::vector<std::uint8_t>> kept;
  };
  // Only neighbouring repeats collapse, so {2, 2, 1, 2} keeps its second 2 as {2, 1, 2}. In {0, 0,
  // 7} the 7 is dropped and the zeros become one. Code 1 survives beside another code, but alone
  // gives none, as does an empty list.
  const Case cases[] = {
      {{1, 1}, std::nullopt},
      {{1, 2}, std::vector<std::uint8_t>{1, 2}},
      {{0, 0, 7}, std::vector<std::uint8_t>{0}},
      {{2, 2, 1, 2}, std::vector<std::uint8_t>{2, 1, 2}},
      {{}, std::nullopt},
      {{5, 9}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto clip = pending_clip({.clues = c.clues, .owner = 4, .writes = 2});
    // This has to stop the test on a mismatch, because the kept codes are dereferenced below once
    // the clip is known to exist.
    ASSERT_EQ(clip.has_value(), c.kept.has_value());
    if (clip) {
      EXPECT_EQ(clip->codes, *c.kept);
      EXPECT_EQ(clip->owner, 4u);
      EXPECT_EQ(clip->writes, 2u);
    }
  }
}

// A loop held still (its thread suspended) is journalled once, when it moves
// again; the ordinary gaps of a busy machine are not.
TEST_F(LoopTest, AStandstillOfThirtySecondsIsJournalledOnceWhenTheLoopMovesAgain) {
  ticks(10);
  // Tick 11 sees a gap of 29 s plus one tick length, still under kLoopStall. Gaps are not summed:
  // the 41 s below are judged alone at tick 16, and tick 17 again sees an ordinary gap.
  platform.clock += std::chrono::seconds(29);
  ticks(5);
  EXPECT_TRUE(ticks_with_key("event.loop_stalled").empty());
  platform.clock += std::chrono::seconds(41);
  ticks(5);
  ASSERT_EQ(ticks_with_key("event.loop_stalled"), std::vector<std::uint64_t>{16});
  const RecentEvent& stall = *std::ranges::find_if(
      s.journal.recent_events, [](const RecentEvent& e) { return e.event.key == "event.loop_stalled"; });
  const journal::Entree entry =
      make_entree(stall.event, stall.priority, "1767322990000", "2026-01-02T03:04:05.006Z", 1767323045006);
  // The whole serialized line is compared byte for byte, with fixed identifier and times, so a
  // change to the event's fields or their format shows up against the stored file.
  EXPECT_EQ(journal::serialize_entree(entry) + "\n", quorv::testing::testdata_bytes("loop_stalled.jsonl"));
}

// A settings file that cannot be written: the periodic save says so once, is
// tried again within kSettingsRetryTicks until it holds, and says when it does.
TEST_F(LoopTest, AFailedPeriodicSaveIsSaidOnceAndTriedAgainSoonUntilItHolds) {
  s.state.vault.emplace();
  platform.vault_save_failure = "Acces refuse.";
  // Retries follow the same count plus one: 3,601 + 601 = 4,202, then 4,803. The failure is
  // journalled at the first alone, while settings_unsaved keeps the reason.
  ticks(3601 + 2 * (kSettingsRetryTicks + 1));
  EXPECT_EQ(platform.vault_saves_at_tick, (std::vector<std::uint64_t>{3601, 4202, 4803}));
  EXPECT_EQ(ticks_with_key("event.settings_not_kept"), std::vector<std::uint64_t>{3601});
  EXPECT_EQ(s.state.settings_unsaved, "Acces refuse.");

  platform.vault_save_failure.reset();
  ticks(kSettingsRetryTicks + 1);
  EXPECT_EQ(ticks_with_key("event.settings_kept"), std::vector<std::uint64_t>{5404});
  EXPECT_FALSE(s.state.settings_unsaved);
  // The normal period runs from the save that held: 5,404 + 3,601 = 9,005, and this ordinary
  // success is not announced again.
  ticks(kSettingsSaveTicks + 1);
  EXPECT_EQ(platform.vault_saves_at_tick.back(), 9005u) << "back to the hourly pace";
  EXPECT_EQ(ticks_with_key("event.settings_kept").size(), 1u);
}

TEST_F(LoopTest, MemoryReportNamesTheLargestTables) {
  s.state.own_memory_mb = 12.345;
  s.state.familiarite = {{"a", 1}, {"b", 1}};
  s.state.tables.pids_connus = {1, 2, 3};
  const canal::InboxEvent event = memory_report_event(s);
  EXPECT_THAT(event.detail, ::testing::StartsWith("service=12.3Mo unites="));
  // Tables are listed from the largest down, here 5, 3, 2, then the empty ones. The size after
  // "unites=" falls between the two matched ends, so it is left unchecked.
  EXPECT_THAT(event.detail,
              ::testing::EndsWith("Ko | doutes=5 pids_connus=3 familiarite=2 processus_sysinfo=0 ligne_de_base=0 "
                                  "unites_programmes=0 nouveaux_venus=0 drapeaux_modules=0"));
  EXPECT_EQ(event.message, "memoire retenue : " + event.detail);
  EXPECT_EQ(event.key, "event.memory_report");
  EXPECT_EQ(event.weight, 0.1f);
}

}  // namespace
}  // namespace quorv::substrate
