#include "organs/traps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "organs/canary_watch.hpp"
#include "organs/fake_folder_watch.hpp"
#include "organs/file_safety.hpp"
#include "organs/temp_profile.hpp"
#include "organs/trap_list.hpp"
#include "organs/trap_recipes.hpp"
#include "tests/support/symbolic_link.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;
using quorv::testing::SymbolicLink;

class Traps : public testing::TempProfile {
 protected:
  std::vector<std::string> planted_names(const std::vector<Canari>& canaries) {
    std::vector<std::string> names;
    for (const Canari& c : canaries) names.push_back(fs::relative(c.path, root_).generic_string());
    return names;
  }
};

TEST_F(Traps, CanaryPositionsFollowTheFoldersThatExist) {
  struct Case {
    std::initializer_list<const char*> folders;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"Documents", "Pictures"},
       {"Documents/0cd722516554e.docx", "Documents/z72d7f5a94e94.xlsx", "Pictures/z7f3be286372f.pdf",
        "Pictures/0ac70c2d98501.jpg", "006624e821ff2.jpg"}},
      {{"Documents", "Images"},
       {"Documents/0cd722516554e.docx", "Documents/z72d7f5a94e94.xlsx", "Images/z7f3be286372f.pdf",
        "Images/0ac70c2d98501.jpg", "006624e821ff2.jpg"}},
      {{"Documents", "Pictures", "Images"},
       {"Documents/0cd722516554e.docx", "Documents/z72d7f5a94e94.xlsx", "Pictures/z7f3be286372f.pdf",
        "Pictures/0ac70c2d98501.jpg", "006624e821ff2.jpg"}},
      // Without a pictures folder the profile canary takes position 1.
      {{"Documents"}, {"Documents/0cd722516554e.docx", "Documents/z72d7f5a94e94.xlsx", "z7f3be286372f.pdf"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    folders(c.folders);
    const auto canaries = plant_canaris_in(root_, testing::counting_key());
    EXPECT_EQ(planted_names(canaries), c.expected);
    for (const Canari& canary : canaries) EXPECT_EQ(read(canary.path), canary.content);
  }
}

TEST_F(Traps, PlantingAgainLeavesIntactCanariesAndRepairsOthers) {
  folders({"Documents", "Pictures"});
  const auto first = plant_canaris_in(root_, testing::counting_key());
  ASSERT_EQ(first.size(), 5u);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(first[0].path, old_time);
  const auto stamped = fs::last_write_time(first[0].path);  // as the file system keeps it
  write(first[1].path, "damaged");

  const auto second = plant_canaris_in(root_, testing::counting_key());
  ASSERT_EQ(second.size(), 5u);
  EXPECT_EQ(fs::last_write_time(first[0].path), stamped) << "an intact canary is not rewritten";
  EXPECT_EQ(read(first[1].path), first[1].content);
}

TEST_F(Traps, NothingIsPlantedThroughALink) {
  folders({"Documents", "elsewhere"});
  const auto folder_link = SymbolicLink::to_folder(root_ / "elsewhere", root_ / "Pictures");
  if (!folder_link) GTEST_SKIP() << folder_link.error();
  const std::string name = "0cd722516554e.docx";  // the first Documents canary
  const auto file_link = SymbolicLink::to_file(root_ / "elsewhere" / "target.docx", root_ / "Documents" / name);
  std::vector<std::string> expected = {"Documents/z72d7f5a94e94.xlsx", "z7f3be286372f.pdf"};
  if (!file_link) {
    std::cout << "[  SKIPPED ] a link to a file: " << file_link.error() << "\n";
    expected.insert(expected.begin(), "Documents/" + name);
  }

  const auto canaries = plant_canaris_in(root_, testing::counting_key());
  EXPECT_EQ(planted_names(canaries), expected);
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(Traps, CheckReportsEachChangeOnceUntilSeenIntact) {
  folders({"Documents"});
  CanarySet set{plant_canaris_in(root_, testing::counting_key()), {}};
  ASSERT_EQ(set.canaries.size(), 3u);
  const Canari& a = set.canaries[0];
  const Canari& b = set.canaries[1];
  std::string same_size = b.content;
  same_size[100] ^= 1;

  using S = CanaryState;
  EXPECT_TRUE(check_canaris(set).empty());
  fs::remove(a.path);
  write(b.path, same_size);
  EXPECT_EQ(check_canaris(set), (std::vector<CanaryReport>{{a.path, S::vanished}, {b.path, S::modified}}));
  EXPECT_TRUE(check_canaris(set).empty()) << "reported already";
  write(a.path, a.content);
  EXPECT_TRUE(check_canaris(set).empty()) << "seen intact again";
  write(a.path, a.content + "x");
  EXPECT_EQ(check_canaris(set), (std::vector<CanaryReport>{{a.path, S::modified}}));
}

TEST_F(Traps, ACanaryWrittenThroughANameThatLivedBetweenTwoChecksIsReadAtTheNext) {
  folders({"Documents", "elsewhere"});
  const fs::path second = root_ / "elsewhere" / "copy.docx";
  struct Case {
    const char* what;
    std::ios::openmode mode;
    std::string bytes;  // written at the start of the file
  };
  const Case cases[] = {
      {"one byte in place: the same size", std::ios::in | std::ios::out, "X"},
      {"a byte added", std::ios::app, "X"},
      {"emptied", std::ios::trunc, ""},
  };
  for (const Case& c : cases) {
    CanarySet set{plant_canaris_in(root_, testing::counting_key()), {}};
    ASSERT_FALSE(set.canaries.empty());
    const Canari& canary = set.canaries[0];
    FakeFolderWatch watch;  // told nothing: the second name lies in no folder of the canary
    ASSERT_TRUE(check_canaris(set, &watch).empty()) << "the first check reads every canary";
    ASSERT_NO_FATAL_FAILURE(testing::wait_for_the_file_clock_to_pass(canary.path));

    std::error_code ec;
    fs::create_hard_link(canary.path, second, ec);
    if (ec) GTEST_SKIP() << "no hard links here";
    std::ofstream(second, std::ios::binary | c.mode) << c.bytes;
    fs::remove(second);
    EXPECT_EQ(check_canaris(set, &watch), (std::vector<CanaryReport>{{canary.path, CanaryState::modified}})) << c.what;
    fs::remove(canary.path);  // planted anew for the next case
  }
}

TEST_F(Traps, NothingButAWriteMovesACanarysStamp) {
  folders({"Documents", "Pictures"});
  CanarySet set{plant_canaris_in(root_, testing::counting_key()), {}};
  ASSERT_EQ(set.canaries.size(), 5u);
  FakeFolderWatch watch;
  const auto stamps = [&] {
    std::vector<std::optional<CanaryStamp>> now;
    for (const Canari& c : set.canaries) now.push_back(canary_stamp(c.path));
    return now;
  };
  EXPECT_TRUE(check_canaris(set, &watch).empty()) << "the first check reads every canary";
  ASSERT_NO_FATAL_FAILURE(testing::wait_for_the_file_clock_to_pass(set.canaries[0].path));

  for (const Canari& c : set.canaries) EXPECT_EQ(read(c.path), c.content);  // the access time only
  EXPECT_EQ(plant_canaris_in(root_, testing::counting_key()).size(), 5u) << "planted again: left as they are";
  for (const Canari& c : set.canaries) hide_trap_file(c.path);
  std::ofstream(set.canaries[1].path, std::ios::binary | std::ios::in | std::ios::out).flush();  // opened, not written
  EXPECT_EQ(canaries_to_read(set, &watch, stamps()), std::vector<bool>(5, false));
  EXPECT_TRUE(check_canaris(set, &watch).empty());

  write(set.canaries[2].path, set.canaries[2].content);  // the same bytes again: read, and found intact
  EXPECT_EQ(canaries_to_read(set, &watch, stamps()), (std::vector<bool>{false, false, true, false, false}));
}

TEST_F(Traps, ACanaryWithASecondNameIsReadAtEveryCheckUntilItHasNone) {
  folders({"Documents", "elsewhere"});
  CanarySet set{plant_canaris_in(root_, testing::counting_key()), {}};
  ASSERT_FALSE(set.canaries.empty());
  const Canari& canary = set.canaries[0];
  const fs::file_time_type planted = testing::settle_write_time(canary.path);
  const std::optional<CanaryStamp> stamp = canary_stamp(canary.path);
  FakeFolderWatch watch;  // told nothing: the second name lies in no folder of the canary
  EXPECT_TRUE(check_canaris(set, &watch).empty()) << "the first check reads every canary";

  // A write that leaves the stamp as it was (times put back, or through a
  // mapped view) is read while the second name lasts.
  std::error_code ec;
  fs::create_hard_link(canary.path, root_ / "elsewhere" / "copy.docx", ec);
  if (ec) GTEST_SKIP() << "no hard links here";
  testing::write_leaving_the_stamp(root_ / "elsewhere" / "copy.docx", planted);
  ASSERT_EQ(canary_stamp(canary.path), stamp);
  std::uint32_t checks = 1;
  while (check_canaris(set, &watch).empty() && checks < kChecksBetweenFullReads) ++checks;
  EXPECT_LE(checks, kChecksBetweenNameCounts) << "seen at the first look at the names, not at the next full read";

  fs::remove(root_ / "elsewhere" / "copy.docx");
  write(canary.path, canary.content);
  for (std::uint32_t check = 0; check < kChecksBetweenNameCounts; ++check)
    EXPECT_TRUE(check_canaris(set, &watch).empty()) << "intact again";
  const fs::file_time_type restored = testing::settle_write_time(canary.path);
  for (std::uint32_t check = 0; check < kChecksBetweenNameCounts; ++check) check_canaris(set, &watch);
  testing::write_leaving_the_stamp(canary.path, restored);  // told to nobody: the folder's news stays quiet
  for (std::uint32_t check = 0; check < kChecksBetweenNameCounts; ++check)
    EXPECT_TRUE(check_canaris(set, &watch).empty()) << "a canary with one name again is read on its news only";
}

TEST_F(Traps, DecoysGoBesideTheCanariesWithoutOverwritingAnything) {
  folders({"Documents", "Pictures"});
  const std::string users_wallet = "a real wallet";
  write(root_ / "Documents" / "wallet.dat", users_wallet);
  const auto canaries = plant_canaris_in(root_, testing::counting_key());
  const auto folders_in_order = decoy_folders(canaries);
  EXPECT_EQ(folders_in_order, (std::vector<fs::path>{root_ / "Documents", root_ / "Pictures", root_}));

  const auto decoys = write_leurres(testing::counting_key(), folders_in_order);
  ASSERT_EQ(decoys.size(), 2u) << "the user's wallet.dat keeps Documents without a decoy";
  EXPECT_EQ(decoys[0].path, root_ / "Pictures" / "372dea6d5f.kdbx");
  EXPECT_EQ(decoys[0].kind, 1);
  EXPECT_EQ(decoys[1].path, root_ / "Login Data");
  EXPECT_EQ(decoys[1].kind, 2);
  EXPECT_EQ(read(root_ / "Documents" / "wallet.dat"), users_wallet);
  EXPECT_TRUE(is_our_decoy(testing::counting_key(), 2, read(decoys[1].path)));
  // The leftover sweep knows decoys of earlier plans by their first 16 variants.
  EXPECT_TRUE(is_our_decoy(testing::counting_key(), 3, leurre_content(3, testing::counting_key(), 15)));
  EXPECT_FALSE(is_our_decoy(testing::counting_key(), 3, leurre_content(3, testing::counting_key(), 16)));
  EXPECT_FALSE(is_our_decoy(state::InstallKey{}, 2, read(decoys[1].path))) << "another installation's key";
  EXPECT_EQ(write_leurres(testing::counting_key(), folders_in_order).size(), 2u) << "planting again keeps them";
}

TEST_F(Traps, SwitchingOffRemovesOnlyWhatIsStillOursAndOnPlantsOnce) {
  folders({"Documents", "Pictures"});
  TrapSet traps{testing::counting_key(), {}, {}};
  state::Baseline settings;
  settings.pieges_retires = true;
  switch_traps(traps, true, root_, &settings);
  ASSERT_EQ(traps.canaries.canaries.size(), 5u);
  ASSERT_EQ(traps.decoys.size(), 3u);
  EXPECT_FALSE(settings.pieges_retires);
  const auto paths = trap_paths(traps.canaries.canaries, traps.decoys);
  const std::string list = pieges_list_text(paths);
  EXPECT_EQ(std::ranges::count(list, '\n'), 8) << "five canaries first, then three decoys";
  EXPECT_TRUE(list.starts_with(sha256_hex(traps.canaries.canaries[0].content) + "\t" + path_text(paths[0]) + "\n"));
  EXPECT_TRUE(list.ends_with("\t" + path_text(root_ / "Login Data") + "\n"));

  switch_traps(traps, true, root_, &settings);
  EXPECT_EQ(trap_paths(traps.canaries.canaries, traps.decoys), paths) << "canaries planted: nothing new";

  const fs::path replaced = traps.canaries.canaries[2].path;
  write(replaced, "the user's own file now");
  switch_traps(traps, false, root_, &settings);
  EXPECT_TRUE(settings.pieges_retires);
  EXPECT_TRUE(traps.canaries.canaries.empty());
  EXPECT_TRUE(traps.decoys.empty());
  for (const fs::path& p : paths) EXPECT_EQ(fs::exists(p), p == replaced) << p;
  EXPECT_EQ(pieges_list_text(trap_paths(traps.canaries.canaries, traps.decoys)), "");
}

TEST_F(Traps, HardLinkedTrapNamesAreLeftAloneAndNamedThroughOffAndOn) {
  folders({"Documents", "Pictures"});
  write(root_ / "victim.txt", "victim");
  const fs::path canary_name = root_ / "Documents" / "0cd722516554e.docx";
  const fs::path decoy_name = root_ / "Pictures" / "372dea6d5f.kdbx";
  fs::create_hard_link(root_ / "victim.txt", canary_name);
  fs::create_hard_link(root_ / "victim.txt", decoy_name);

  TrapSet traps{testing::counting_key(), {}, {}};
  state::Baseline settings;
  for (int round = 0; round < 2; ++round) {
    switch_traps(traps, true, root_, &settings);
    EXPECT_EQ(traps.canaries.canaries.size(), 4u);
    EXPECT_EQ(traps.decoys.size(), 2u);
    EXPECT_EQ(traps.linked_names, (std::vector<fs::path>{canary_name, decoy_name}));
    EXPECT_EQ(read(root_ / "victim.txt"), "victim");
    traps.linked_names.clear();  // journalled
    switch_traps(traps, false, root_, &settings);
    EXPECT_EQ(read(root_ / "victim.txt"), "victim");
    EXPECT_TRUE(fs::exists(canary_name) && fs::exists(decoy_name)) << "the linked names are not the guard's";
  }
}

TEST_F(Traps, RetireRemovesListedFilesWhoseDigestStillMatches) {
  folders({"Documents"});
  write(root_ / "Documents" / "kept.pdf", "planted");
  write(root_ / "Documents" / "gone.pdf", "planted");
  write(root_ / "Documents" / "edited.pdf", "planted");
  const auto listed = pieges_list_text(
      {root_ / "Documents" / "gone.pdf", root_ / "Documents" / "edited.pdf", root_ / "Documents" / "missing.pdf"});
  write(root_ / "Documents" / "edited.pdf", "the user edited it");
  const fs::path list = root_ / "pieges.txt";
  write(list, listed + "no tab on this line\n" + sha256_hex("planted") + "\t" +
                  path_text(root_ / "Documents" / "missing.pdf"));

  EXPECT_EQ(remove_listed_traps(list), 1u);
  EXPECT_FALSE(fs::exists(root_ / "Documents" / "gone.pdf"));
  EXPECT_TRUE(fs::exists(root_ / "Documents" / "edited.pdf"));
  EXPECT_TRUE(fs::exists(root_ / "Documents" / "kept.pdf")) << "not listed";
  EXPECT_FALSE(fs::exists(list));
  EXPECT_EQ(remove_listed_traps(list), 0u) << "no list";
}

}  // namespace
}  // namespace quorv::organs
