/*
 * Tests the choice of canaries to read, with fixed paths and stamps in place of real files. The
 * first tests feed hand-made folder news to canaries_named and folders_to_watch_again. The later
 * ones run canaries_to_read several times on one CanarySet, since its result depends on the
 * countdowns and stamps kept from the check before.
 */
#include "organs/canary_watch.hpp"

#include <gtest/gtest.h>

#include "organs/fake_folder_watch.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;

const fs::path kProfile = "/users/ana";
const fs::path kDocuments = kProfile / "Documents";
const fs::path kPictures = kProfile / "Pictures";

// Two canaries in Documents, one in Pictures, one in the profile itself.
const std::vector<Canari> kCanaries = {{kDocuments / "0a1b2c3d4e5f.docx", "x", 1},
                                       {kDocuments / "z0f1e2d3c4b5.pdf", "x", 1},
                                       {kPictures / "0c0ffee00123.xlsx", "x", 1},
                                       {kProfile / "z9a8b7c6d5e4.txt", "x", 1}};

TEST(CanaryWatch, WatchesEachCanarysFolderAndTheFolderAboveIt) {
  // Documents brings itself and the profile; Pictures adds only itself, as the profile is already
  // listed; the profile's own canary adds /users. The news rows below use this order.
  EXPECT_EQ(canary_watch_folders(kCanaries), (std::vector<fs::path>{kDocuments, kProfile, kPictures, "/users"}));
}

TEST(CanaryWatch, ReadsTheCanariesThatTheNewsMayReach) {
  const std::vector<fs::path> folders = canary_watch_folders(kCanaries);
  // Known and empty, unlike FolderNews{}, which the overflow rows use for news that was lost.
  const FolderNews quiet{false, {}};
  const auto told = [](std::vector<std::string> names) { return FolderNews{false, std::move(names)}; };
  struct Case {
    const char* what;
    std::vector<FolderNews> news;  // Documents, profile, Pictures, /users
    std::vector<bool> read;
  };
  // A short name or one beyond ASCII cannot be matched surely to a canary, so all canaries of that
  // folder are expected. In the last row the news stops at index 1, so Pictures at index 2 has
  // none and its canary is read.
  const Case cases[] = {
      {"all quiet", {quiet, quiet, quiet, quiet}, {false, false, false, false}},
      {"a canary named, in another case",
       {told({"notes.txt", "0A1B2C3D4E5F.DOCX"}), quiet, quiet, quiet},
       {true, false, false, false}},
      {"only other files named",
       {told({"budget.xlsx"}), told({"NTUSER.DAT"}), quiet, quiet},
       {false, false, false, false}},
      {"a short name", {told({"Z0F1E2~1.PDF"}), quiet, quiet, quiet}, {true, true, false, false}},
      {"a name beyond ASCII", {quiet, quiet, told({"\xc3\xa9t\xc3\xa9.jpg"}), quiet}, {false, false, true, false}},
      {"Documents overflowed", {FolderNews{}, quiet, quiet, quiet}, {true, true, false, false}},
      {"Pictures renamed, told above", {quiet, told({"Pictures"}), quiet, quiet}, {false, false, true, false}},
      {"the profile renamed, told above", {quiet, quiet, quiet, told({"ana"})}, {true, true, true, true}},
      {"the folder above overflowed", {quiet, quiet, quiet, FolderNews{}}, {true, true, true, true}},
      {"no news for Pictures", {quiet, quiet}, {false, false, true, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(canaries_named(kCanaries, folders, c.news), c.read) << c.what;
}

TEST(CanaryWatch, AFolderThatTheNewsAboveMayReachIsWatchedAgain) {
  const std::vector<fs::path> folders = canary_watch_folders(kCanaries);
  std::vector<FolderNews> news = {{false, {"0a1b2c3d4e5f.docx"}}, {false, {"DOCUMENTS"}}, {false, {}}, {false, {}}};
  EXPECT_EQ(folders_to_watch_again(folders, news), (std::vector<std::size_t>{0}));
  // The call also writes to news: the entry of the folder to watch again becomes unknown, while
  // that of Pictures stays as it was.
  EXPECT_TRUE(news[0].unknown);
  EXPECT_FALSE(news[2].unknown);

  news = {{false, {}}, {false, {}}, {false, {}}, {false, {"ana"}}};
  EXPECT_EQ(folders_to_watch_again(folders, news), (std::vector<std::size_t>{0, 1, 2}))
      << "the profile and both folders in it";
  // Music and bob lie beside watched folders but are not watched themselves.
  news = {{false, {}}, {false, {"Music"}}, {false, {}}, {false, {"bob"}}};
  EXPECT_TRUE(folders_to_watch_again(folders, news).empty());
}

using Stamps = std::vector<std::optional<CanaryStamp>>;
// By canary, as in kCanaries; the last has no file, and staying absent is not a move.
const Stamps kStamps = {CanaryStamp{1, 100}, CanaryStamp{1, 100}, CanaryStamp{1, 200}, std::nullopt};

TEST(CanaryWatch, ReadsEverythingWithoutAWatchOrWhenAFullReadIsDue) {
  CanarySet set{kCanaries, {}};
  // A check without a watch leaves the countdowns alone, so the next one with a watch is still due
  // a full read.
  EXPECT_EQ(canaries_to_read(set, nullptr, kStamps), std::vector<bool>(4, true));
  FakeFolderWatch watch;
  EXPECT_EQ(canaries_to_read(set, &watch, kStamps), std::vector<bool>(4, true)) << "the first check";
  // Checks 1 to 119 after the full read find nothing new; the 120th reads everything again.
  for (std::uint32_t check = 1; check < kChecksBetweenFullReads; ++check)
    ASSERT_EQ(canaries_to_read(set, &watch, kStamps), std::vector<bool>(4, false)) << check;
  EXPECT_EQ(canaries_to_read(set, &watch, kStamps), std::vector<bool>(4, true)) << "the next full read";
}

TEST(CanaryWatch, ReadsTheCanariesWhoseStampMovedSinceTheLastCheck) {
  struct Case {
    const char* what;
    Stamps now;
    std::vector<bool> read;
  };
  const Case cases[] = {
      {"all as they were", kStamps, {false, false, false, false}},
      {"a later write time", {CanaryStamp{1, 101}, kStamps[1], kStamps[2], kStamps[3]}, {true, false, false, false}},
      {"an earlier write time", {kStamps[0], CanaryStamp{1, 99}, kStamps[2], kStamps[3]}, {false, true, false, false}},
      {"another size", {kStamps[0], kStamps[1], CanaryStamp{2, 200}, kStamps[3]}, {false, false, true, false}},
      {"gone", {kStamps[0], std::nullopt, kStamps[2], kStamps[3]}, {false, true, false, false}},
      {"back", {kStamps[0], kStamps[1], kStamps[2], CanaryStamp{1, 300}}, {false, false, false, true}},
  };
  for (const Case& c : cases) {
    CanarySet set{kCanaries, {}};
    FakeFolderWatch watch;
    // This full read sets the baseline; the next call compares with kStamps.
    ASSERT_EQ(canaries_to_read(set, &watch, kStamps), std::vector<bool>(4, true)) << "the first check";
    EXPECT_EQ(canaries_to_read(set, &watch, c.now), c.read) << c.what;
    // The same stamps again: the call before took the change into the set, so it is not read
    // twice.
    EXPECT_EQ(canaries_to_read(set, &watch, c.now), std::vector<bool>(4, false)) << c.what << ", seen";
  }
}

}  // namespace
}  // namespace quorv::organs
