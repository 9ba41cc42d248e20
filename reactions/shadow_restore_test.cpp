/*
 * Checks the restore rules against a fake file system, so that each case can place links, taken
 * names and failing copies at will. The ShadowRestore cases that restore something start from the
 * same two copies of drive D:, call restore_from_copies directly and look at the tally and at what
 * the fake holds. The DisownedRestore cases go through restore_written_files instead and look at
 * the journalled events and the running total.
 */
#include "reactions/shadow_restore.hpp"

#include <gtest/gtest.h>

#include "reactions/fake_platform.hpp"
#include "substrate/state/substrate.hpp"

namespace quorv::substrate {
namespace {

using testing::FakePlatform;
using testing::FakeRestoreFiles;

const std::string kDocs = "D:\\Users\\x\\Documents\\";

std::string in_copy(std::uint32_t n, std::string_view relative) {
  return responses::shadow_copy_root(n) + std::string(relative);
}

// Copies 3 and 9 of drive D:, each holding its own version of a.txt.
FakeRestoreFiles two_copies_of_d() {
  FakeRestoreFiles files;
  files.devices = {{"C:", "\\device\\harddiskvolume1"}, {"D:", "\\device\\harddiskvolume2"}};
  files.copy_drives = {{3, "D:"}, {9, "D:"}};
  files.add_file(kDocs + "a.txt", "now");
  files.add_file(in_copy(3, "Users\\x\\Documents\\a.txt"), "older");
  files.add_file(in_copy(9, "Users\\x\\Documents\\a.txt"), "newer");
  return files;
}

TEST(ShadowRestore, RepeatedRestoresGiveSuccessivelyOlderVersions) {
  FakeRestoreFiles files = two_copies_of_d();
  const std::vector<std::string> paths = {kDocs + "a.txt"};
  // This run leaves a.restaure-9.txt behind. That name is taken on the second run, which falls to
  // copy 3; on the third both names are taken and no version is left. The copy numbers come in
  // both orders because the restore sorts them itself.
  EXPECT_EQ(restore_from_copies(paths, {3, 9}, files), (RestoreTally{.restored = 1, .files = 1}));
  EXPECT_EQ(files.contents[kDocs + "a.restaure-9.txt"], "newer");
  EXPECT_EQ(restore_from_copies(paths, {9, 3}, files), (RestoreTally{.restored = 1, .files = 1}));
  EXPECT_EQ(files.contents[kDocs + "a.restaure-3.txt"], "older");
  EXPECT_EQ(restore_from_copies(paths, {3, 9}, files), (RestoreTally{.files = 1, .no_version = 1}));
  EXPECT_EQ(files.contents[kDocs + "a.txt"], "now");
}

TEST(ShadowRestore, RestoredCopyNames) {
  // Only the last dot splits a name, so "archive.tar.gz" keeps ".tar" in its stem. A stem that is
  // not UTF-8 gives no name at all, while such an extension costs only the extension.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a.txt", "a.restaure-9.txt"},
      {"notes", "notes.restaure-9"},
      {".bashrc", ".bashrc.restaure-9"},
      {"archive.tar.gz", "archive.tar.restaure-9.gz"},
      {"a.", "a.restaure-9"},
      {"..", std::nullopt},
      {"", std::nullopt},
      {"\xFF.txt", std::nullopt},
      {"r\xC3\xA9sum\xC3\xA9.\xFF", "r\xC3\xA9sum\xC3\xA9.restaure-9"},  // an extension that is not text is left off
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(restored_copy_name(name, 9), expected) << name;
}

TEST(ShadowRestore, AtMost200PathsAreTried) {
  // 250 goes past the limit and leaves 50 untried; 200 sits exactly on it and leaves none. No copy
  // belongs to E:, so each tried path counts as no_version.
  for (const std::size_t count : {std::size_t{250}, std::size_t{200}}) {
    FakeRestoreFiles files = two_copies_of_d();
    const std::vector<std::string> paths(count, "E:\\nowhere.txt");
    const RestoreTally tally = restore_from_copies(paths, {9}, files);
    EXPECT_EQ(files.paths_tried, 200u);
    EXPECT_EQ(tally.files, count);
    EXPECT_EQ(tally.no_version, 200u);
    EXPECT_EQ(tally.beyond_limit, count - 200);
  }
}

TEST(ShadowRestore, OnlyCopiesOfTheFilesOwnVolume) {
  FakeRestoreFiles files = two_copies_of_d();
  // Copy 9 now belongs to C: although it still holds the same relative path; with copy 3 tied to
  // no drive, neither may serve a file on D:.
  files.copy_drives = {{9, "C:"}};  // copy 3 is of no known volume
  const RestoreTally tally = restore_from_copies({kDocs + "a.txt"}, {3, 9}, files);
  EXPECT_EQ(tally.no_version, 1u);
  EXPECT_EQ(files.entry_kind(kDocs + "a.restaure-9.txt"), EntryKind::Missing);
  EXPECT_EQ(files.entry_kind(kDocs + "a.restaure-3.txt"), EntryKind::Missing);
}

TEST(ShadowRestore, NothingIsOverwrittenAndNoLinkFollowed) {
  struct Case {
    const char* what;
    std::map<std::string, EntryKind> entries;
    std::optional<std::string> restored;  // the name created, none for no version
  };
  // Only the last case restores nothing: the live folders are checked before the copies, so a link
  // there rules out both. The others spoil copy 9 alone and leave copy 3 to serve.
  const Case cases[] = {
      {"the newest copy's name is taken", {{kDocs + "a.restaure-9.txt", EntryKind::File}}, "a.restaure-3.txt"},
      {"a link holds the name", {{kDocs + "a.restaure-9.txt", EntryKind::Link}}, "a.restaure-3.txt"},
      {"an unreadable entry holds the name", {{kDocs + "a.restaure-9.txt", EntryKind::Unreadable}}, "a.restaure-3.txt"},
      {"a junction inside copy 9", {{in_copy(9, "Users\\x"), EntryKind::Link}}, "a.restaure-3.txt"},
      {"copy 9's file is a link", {{in_copy(9, "Users\\x\\Documents\\a.txt"), EntryKind::Link}}, "a.restaure-3.txt"},
      {"copy 9's file is a folder",
       {{in_copy(9, "Users\\x\\Documents\\a.txt"), EntryKind::Directory}},
       "a.restaure-3.txt"},
      {"a junction in the target folder", {{"D:\\Users", EntryKind::Link}}, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeRestoreFiles files = two_copies_of_d();
    for (const auto& [path, kind] : c.entries) files.entries[path] = kind;
    const RestoreTally tally = restore_from_copies({kDocs + "a.txt"}, {3, 9}, files);
    EXPECT_EQ(tally.restored, c.restored ? 1u : 0u) << c.what;
    if (c.restored) {
      EXPECT_EQ(files.entry_kind(kDocs + *c.restored), EntryKind::File) << c.what;
    }
    // A taken name is set through entries and not contents, so any content found under it would
    // have been written by the restore.
    EXPECT_FALSE(files.contents.contains(kDocs + "a.restaure-9.txt")) << c.what;
  }
}

TEST(ShadowRestore, AFailedCopyMovesOnToTheNextCopy) {
  FakeRestoreFiles files = two_copies_of_d();
  // The file in copy 9 passes the checks before it; only the copying itself fails.
  files.failing_copies = {in_copy(9, "Users\\x\\Documents\\a.txt")};
  EXPECT_EQ(restore_from_copies({kDocs + "a.txt"}, {3, 9}, files).restored, 1u);
  EXPECT_EQ(files.contents[kDocs + "a.restaure-3.txt"], "older");
}

class DisownedRestore : public ::testing::Test {
 protected:
  DisownedRestore() { platform.files = two_copies_of_d(); }

  std::vector<canal::InboxEvent> events() const {
    std::vector<canal::InboxEvent> all;
    for (const RecentEvent& e : s.journal.recent_events) all.push_back(e.event);
    return all;
  }

  Substrate s;
  FakePlatform platform;
};

TEST_F(DisownedRestore, OneEventSumsUpTheRestore) {
  platform.files.add_file(kDocs + "b.txt", "now");
  platform.files.add_file(in_copy(3, "Users\\x\\Documents\\b.txt"), "older");
  platform.files.add_file("D:\\c.txt", "now");
  platform.files.add_file(in_copy(9, "c.txt"), "newer");
  s.state.shadows.indices = {3, 9};
  s.state.restored_total = 4;
  s.mesh.tick = 77;
  // Of these five paths, a.txt and c.txt come from copy 9, b.txt from copy 3 by way of its device
  // path, gone.txt is in no copy, and volume 5 has no drive letter. That gives 3 restored, 1
  // without a version and 1 untranslatable, and the total goes from 4 to 7.
  restore_written_files(s, platform,
                        {kDocs + "a.txt", "\\Device\\HarddiskVolume2\\Users\\x\\Documents\\b.txt", "D:\\c.txt",
                         kDocs + "gone.txt", "\\Device\\HarddiskVolume5\\d.txt"});
  const std::vector<canal::InboxEvent> all = events();
  ASSERT_EQ(all.size(), 1u);
  const canal::InboxEvent& done = all[0];
  EXPECT_EQ(done.key, "event.rollback_done");
  EXPECT_EQ(done.detail, "3 / 5 (1 sans version, 0 hors borne, 1 intraduisibles)");
  EXPECT_EQ(done.verdict, canal::kNormal);
  EXPECT_EQ(done.weight, 0.2f);
  EXPECT_EQ(done.owner, "riposte");
  EXPECT_EQ(done.tick, 77u);
  EXPECT_EQ(s.state.restored_total, 7u);
  EXPECT_EQ(platform.files.contents[kDocs + "b.restaure-3.txt"], "older");
  EXPECT_EQ(platform.files.contents["D:\\c.restaure-9.txt"], "newer");
}

TEST_F(DisownedRestore, WithoutCopiesOrWithoutAnyVersion) {
  restore_written_files(s, platform, {});
  EXPECT_TRUE(events().empty());  // a program that wrote nothing: no event at all

  // No copy numbers are known yet, so the event carries just the number of paths, 2.
  restore_written_files(s, platform, {kDocs + "a.txt", kDocs + "b.txt"});
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].key, "event.rollback_impossible");
  EXPECT_EQ(events()[0].detail, "2");
  EXPECT_EQ(events()[0].verdict, canal::kNotice);
  EXPECT_EQ(events()[0].weight, 0.4f);
  EXPECT_TRUE(platform.order.empty());  // nothing was tried

  // A known copy that lacks the file leads to a different event, with the full tally even though
  // nothing was restored. Earlier events stay in the journal, so this one is the second.
  s.state.shadows.indices = {3};
  restore_written_files(s, platform, {kDocs + "none.txt"});
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[1].key, "event.rollback_nothing");
  EXPECT_EQ(events()[1].detail, "0 / 1 (1 sans version, 0 hors borne, 0 intraduisibles)");
  EXPECT_EQ(s.state.restored_total, 0u);
}

}  // namespace
}  // namespace quorv::substrate
