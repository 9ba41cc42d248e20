/*
 * Plants real canaries in a scratch profile, changes them on disk and checks what the section
 * reports. The five canaries are used by position: 0 and 1 lie in Documents, 2 and 3 in Pictures,
 * 4 in the profile itself. A second fixture adds a fake folder watch, through which a test decides
 * what news reaches the section. The last test goes through the whole perception pass, which
 * decides when the status events are due.
 */
#include "perception/canary_check.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "organs/canaries.hpp"
#include "organs/canary_watch.hpp"
#include "organs/fake_folder_watch.hpp"
#include "organs/temp_profile.hpp"
#include "perception/decoy_access.hpp"
#include "perception/perception_pass.hpp"
#include "substrate/state/fixed_assemblies.hpp"
#include "sys/utf.hpp"

namespace quorv::substrate {
namespace {
namespace fs = std::filesystem;

class CanaryCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so two tests do not share a profile, and what an
    // interrupted run left behind is cleared before planting.
    root_ = fs::temp_directory_path() /
            ("quorv-canary-check-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Documents");
    fs::create_directories(root_ / "Pictures");
    build_fixed_assemblies(state, mesh);
    // The install key is made in the state itself, so it stays there after the planting.
    state.traps.canaries.canaries = organs::plant_canaris_in(root_, state.traps.install_key.emplace());
    ASSERT_EQ(state.traps.canaries.canaries.size(), 5u);
    facts.names = {{7, "chiffreur.exe"}};
  }
  void TearDown() override { fs::remove_all(root_); }

  const fs::path& canary(std::size_t i) const { return state.traps.canaries.canaries[i].path; }
  // Returns a copy, so the events of one round can still be read after the next one has cleared
  // the state's list.
  std::vector<canal::InboxEvent> round() {
    state.round_events.clear();
    state.round.round_questions.clear();
    canary_section(state, mesh, facts, false);
    return state.round_events;
  }
  // The first link to the ransom node decides, and its weight must be exactly the 0.9 the section
  // uses.
  bool linked_to_ransom(std::uint32_t node) const {
    for (std::size_t i = 0; i < mesh.links.size(); ++i) {
      const MeshLink& link = mesh.links[i];
      if (link.from == node && link.to == *state.hypotheses[kRansomSlot]) return mesh.link_weight[i] == 0.9f;
    }
    return false;
  }

  fs::path root_;
  Mesh mesh = create_mesh();
  SubstrateState state;
  RoundProcessFacts facts;
};

TEST_F(CanaryCheck, EachKindOfChangeHasItsEvent) {
  std::ofstream(canary(0), std::ios::binary | std::ios::trunc) << "encrypted";
  fs::remove(canary(2));
  fs::remove(canary(3));
  // `remove` takes a folder only when it is empty, so both canaries have to go first.
  fs::remove(root_ / "Pictures");  // the whole folder went: canaries 2 and 3

  struct Expected {
    std::string_view key;
    std::uint8_t verdict;
    float weight;
    std::string_view step;
    bool ransom_link;
  };
  // The events follow the order of the canaries: 0 modified, then 2 and 3 gone with Pictures.
  const Expected expected[] = {
      {"event.canary_modified", 2, 1.0f, "trace.canary_modified", true},
      {"event.canary_folder_removed", 1, 0.4f, "trace.canary_vanished", false},
      {"event.canary_folder_removed", 1, 0.4f, "trace.canary_vanished", false},
  };
  const auto events = round();
  ASSERT_EQ(events.size(), 3u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const canal::InboxEvent& e = events[i];
    EXPECT_EQ(e.key, expected[i].key);
    EXPECT_EQ(e.verdict, expected[i].verdict);
    EXPECT_FLOAT_EQ(e.weight, expected[i].weight);
    ASSERT_EQ(e.trace.size(), 2u);
    EXPECT_EQ(e.trace[0].key, expected[i].step);
    EXPECT_EQ(e.trace[1].key, "trace.canary_conclusion");
    ASSERT_TRUE(e.trace[0].node);
    EXPECT_EQ(linked_to_ransom(*e.trace[0].node), expected[i].ransom_link) << e.key;
  }
  EXPECT_EQ(events[0].message, "Fichier temoin touche dans Documents");
  EXPECT_EQ(mesh.nodes[*events[0].trace[0].node].label, "canari " + canary(0).filename().string());
  EXPECT_TRUE(state.round.round_questions.empty()) << "no process seen touching a canary";

  // Documents still stands, so this counts as a vanished canary with the full verdict, unlike the
  // two lost with their folder.
  fs::remove(canary(1));
  const auto next = round();
  ASSERT_EQ(next.size(), 1u) << "each change is reported once";
  EXPECT_EQ(next[0].key, "event.canary_vanished");
  EXPECT_EQ(next[0].verdict, 2);
}

// The canaries under a watch: each round reads only those whose stamp moved,
// whose folders told of a change, or whose news may have missed one. Here
// each change leaves the canary's size and write time as they were.
class WatchedCanaryCheck : public CanaryCheck {
 protected:
  void SetUp() override {
    // The canaries must be planted first: their paths are needed to settle and record the write
    // times that `spoil` puts back.
    CanaryCheck::SetUp();
    // The test and the state share one watch, so news told by the test is what the section's next
    // check hears.
    state.round.canary_folders = watch;
    for (const organs::Canari& c : state.traps.canaries.canaries)
      planted.push_back(organs::testing::settle_write_time(c.path));
  }
  void spoil(std::size_t i) const { organs::testing::write_leaving_the_stamp(canary(i), planted[i]); }
  std::vector<std::string> changed() {
    std::vector<std::string> names;
    // Drops the seven characters of `canari ` from the node's label and leaves the file name.
    for (const canal::InboxEvent& e : round()) names.push_back(mesh.nodes[*e.trace[0].node].label.substr(7));
    return names;
  }
  std::string name(std::size_t i) const { return canary(i).filename().string(); }

  std::shared_ptr<organs::FakeFolderWatch> watch = std::make_shared<organs::FakeFolderWatch>();
  std::vector<fs::file_time_type> planted;  // by canary: its write time, a whole second
};

TEST_F(WatchedCanaryCheck, AChangeBetweenTwoRoundsIsReadOnceItsFolderTellsOfIt) {
  EXPECT_TRUE(round().empty());
  spoil(0);
  spoil(4);
  watch->tell(root_ / "Documents", "notes.txt");
  EXPECT_TRUE(changed().empty()) << "no news names a canary: none is read";
  watch->tell(root_ / "Documents", name(0));
  EXPECT_EQ(changed(), (std::vector<std::string>{name(0)}));
  // A change that no folder tells of (through another hard link, its times
  // put back) is found at the next full read.
  std::uint32_t rounds = 1;
  while (round().empty()) ASSERT_LT(++rounds, organs::kChecksBetweenFullReads);
  EXPECT_EQ(rounds, organs::kChecksBetweenFullReads - 2);
}

TEST_F(WatchedCanaryCheck, AnOverflowedFolderHasEverythingBelowItReadAgain) {
  EXPECT_TRUE(round().empty());
  spoil(1);
  spoil(2);
  spoil(4);
  // Only canary 1 is both spoiled and below Documents. Canaries 2 and 4 wait for the overflow of
  // the profile, which does not report canary 1 again.
  watch->overflow(root_ / "Documents");
  EXPECT_EQ(changed(), (std::vector<std::string>{name(1)}));
  watch->overflow(root_);  // the profile: its own canary and both folders in it
  EXPECT_EQ(changed(), (std::vector<std::string>{name(2), name(4)}));
}

TEST_F(WatchedCanaryCheck, AFolderWhoseWatchCouldNotBeSetIsReadAtEveryRound) {
  watch->unwatchable = {root_ / "Pictures"};
  EXPECT_TRUE(round().empty());
  EXPECT_TRUE(round().empty());
  // Documents has its watch, and no news comes from it, so the change to canary 0 goes unseen
  // while the one in Pictures is found without any news.
  spoil(0);
  spoil(3);
  EXPECT_EQ(changed(), (std::vector<std::string>{name(3)}));
}

TEST_F(WatchedCanaryCheck, AFolderRenamedIsToldInTheFolderAbove) {
  EXPECT_TRUE(round().empty());
  fs::rename(root_ / "Pictures", root_ / "Pictures.old");
  // Pictures itself tells nothing; the news from its parent is enough for both canaries in it to
  // be looked for, and their old folder is gone.
  watch->tell(root_, "Pictures");
  const auto events = round();
  ASSERT_EQ(events.size(), 2u);
  for (const canal::InboxEvent& e : events) EXPECT_EQ(e.key, "event.canary_folder_removed");
}

TEST_F(CanaryCheck, LinkedTrapNamesAreJournalledOnceAtTheNextRound) {
  // These files are never created: the section only journals the names, in the order of the list.
  state.traps.linked_names = {root_ / "Documents" / "a.docx", root_ / "b.kdbx"};
  const auto events = round();
  ASSERT_EQ(events.size(), 2u);
  for (const canal::InboxEvent& e : events) EXPECT_EQ(e.key, "event.linked_name_left");
  EXPECT_EQ(events[1].detail, sys::path_utf8(root_ / "b.kdbx"));
  EXPECT_TRUE(round().empty());
}

TEST_F(CanaryCheck, AQuestionOnlyWhenOneProcessTouchedACanary) {
  struct Case {
    std::vector<std::uint32_t> touchers;
    bool folder_only;
    std::size_t questions;
  };
  // One toucher with two changed canaries asks once, with the count `2`; two touchers leave no
  // single culprit; a removed folder leaves no change to count.
  const Case cases[] = {{{7}, false, 1}, {{7, 8}, false, 0}, {{7}, true, 0}};
  for (const Case& c : cases) {
    state = SubstrateState{};
    mesh = create_mesh();
    // Called again by hand because the state was replaced: it clears the profile and plants a full
    // set, so each case starts with unchanged canaries. The facts hold no path for pid 7, hence
    // the empty third field of the question.
    SetUp();
    for (const std::uint32_t pid : c.touchers) feed_trap_touch(state.tables.trap_touches, pid, 4);
    if (c.folder_only) {
      // Takes canaries 2 and 3 along, so this case too gives two events.
      fs::remove_all(root_ / "Pictures");
    } else {
      std::ofstream(canary(0), std::ios::binary | std::ios::app) << "x";
      std::ofstream(canary(4), std::ios::binary | std::ios::app) << "x";
    }
    const auto events = round();
    EXPECT_EQ(events.size(), 2u);
    ASSERT_EQ(state.round.round_questions.size(), c.questions);
    if (c.questions == 1) {
      EXPECT_EQ(state.round.round_questions[0],
                (Question{"chiffreur.exe", "2", std::nullopt, "ask.canary_touched", 7}));
    }
  }
}

TEST_F(CanaryCheck, StatusEventsAtRoundSevenThenEvery241Rounds) {
  state.familiarite = {{"a.exe", 1}};
  std::vector<int> rounds_with_status;
  // 489 is 7 + 2 × 241, so the run ends exactly on the third status round. Rounds without events
  // are skipped, and any other must hold just the two status events.
  for (int round = 1; round <= 489; ++round) {
    state.round_events.clear();
    perception_pass(state, mesh);
    std::vector<std::string_view> keys;
    for (const canal::InboxEvent& e : state.round_events) keys.push_back(e.key);
    if (keys.empty()) continue;
    EXPECT_EQ(keys, (std::vector<std::string_view>{"event.baseline_nominal", "event.perception_files"}));
    rounds_with_status.push_back(round);
    EXPECT_EQ(state.round_events[0].message, "Activite conforme a l'habitude du poste (1 programmes connus)");
    EXPECT_EQ(state.round_events[1].detail, "0 / 0 / 0");
  }
  EXPECT_EQ(rounds_with_status, (std::vector<int>{7, 248, 489}));
}

}  // namespace
}  // namespace quorv::substrate
