/*
 * Runs the file functions on real files under the fixture's root_ and checks the disk as well as
 * the returned value. Tables of cases cover the size limit and the kinds of thing that can stand
 * at a name. In the replacement tests a victim file is also reachable through other names, and its
 * unchanged content shows that nothing was written through them. Symbolic links have a test of
 * their own, since creating them can fail.
 */
#include "organs/file_safety.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include "organs/temp_profile.hpp"
#include "tests/support/symbolic_link.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;
using quorv::testing::SymbolicLink;

class FileSafety : public testing::TempProfile {};

// The canary check reads its files this way: a folder or an oversized file
// under the name must never pass for the file's content.
TEST_F(FileSafety, ReadsOnlyARegularFileWithinTheLimit) {
  write(root_ / "five.txt", "12345");
  write(root_ / "empty.txt", "");
  folders({"folder.docx"});
  struct Case {
    const char* name;
    std::size_t max_bytes;
    std::optional<std::string> expected;
  };
  // five.txt holds five bytes, so a limit of 5 accepts it and 4 refuses it: the limit is
  // inclusive. The empty file passes even a limit of 0 and gives an empty string, which differs
  // from the none of a refusal.
  const Case cases[] = {
      {"five.txt", 5, "12345"}, {"five.txt", 64, "12345"},         {"five.txt", 4, std::nullopt},
      {"empty.txt", 0, ""},     {"folder.docx", 64, std::nullopt}, {"missing.txt", 64, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_small_file_no_follow(root_ / c.name, c.max_bytes), c.expected) << c.name << " " << c.max_bytes;
}

TEST_F(FileSafety, DeletesOnlyAFileWhoseContentIsOurs) {
  write(root_ / "ours.txt", "ours");
  write(root_ / "theirs.txt", "theirs");
  folders({"folder.txt"});
  const auto is_ours = [](std::string_view bytes) { return bytes == "ours"; };
  EXPECT_TRUE(delete_if_content(root_ / "ours.txt", 64, is_ours));
  EXPECT_FALSE(delete_if_content(root_ / "theirs.txt", 64, is_ours));
  // This judge accepts any content, so the refusal has to come from the name being a folder.
  EXPECT_FALSE(delete_if_content(root_ / "folder.txt", 64, [](std::string_view) { return true; }));
  EXPECT_FALSE(fs::exists(root_ / "ours.txt"));
  EXPECT_TRUE(fs::exists(root_ / "theirs.txt"));
  EXPECT_TRUE(fs::is_directory(root_ / "folder.txt"));
}

// Trap files and reports are replaced this way in folders the user can write:
// whatever the user put at the name, no other file's content may change.
TEST_F(FileSafety, ReplacesByRenamingOverTheNameAndLeavesLinkedNamesAlone) {
  write(root_ / "victim.txt", "victim");
  // Both names now stand for one file, so a write into either would show in the other.
  fs::create_hard_link(root_ / "victim.txt", root_ / "hard.jpg");
  write(root_ / "plain.jpg", "old");
  folders({"folder.jpg"});
  // A leftover write beside the name, hard-linked to the victim too.
  fs::create_hard_link(root_ / "victim.txt", root_ / "plain.jpg.quorv-new");
  struct Case {
    const char* name;
    Replacement expected;
  };
  // The leftover beside plain.jpg must be unlinked, not written into, or victim.txt would change.
  // For folder.jpg the new file is created first and the rename then fails, so this case also
  // exercises the cleanup checked below.
  const Case cases[] = {{"new.jpg", Replacement::written},
                        {"plain.jpg", Replacement::written},
                        {"hard.jpg", Replacement::linked},
                        {"folder.jpg", Replacement::failed}};
  for (const Case& c : cases) EXPECT_EQ(replace_file_no_follow(root_ / c.name, "trap"), c.expected) << c.name;

  EXPECT_EQ(read(root_ / "new.jpg"), "trap");
  EXPECT_EQ(read(root_ / "plain.jpg"), "trap");
  EXPECT_EQ(read(root_ / "victim.txt"), "victim");
  EXPECT_EQ(read(root_ / "hard.jpg"), "victim") << "the linked name is left as it was";
  EXPECT_TRUE(fs::is_directory(root_ / "folder.jpg"));
  // hard.jpg is not listed because it is turned down before anything is created beside it.
  for (const char* name : {"new.jpg", "plain.jpg", "folder.jpg"})
    EXPECT_FALSE(fs::exists(root_ / (std::string(name) + ".quorv-new"))) << name;
  // victim.txt counts as linked itself: it had three names, the leftover's removal took one, and
  // hard.jpg still makes two. plain.jpg is a fresh file with a single name.
  EXPECT_TRUE(is_linked_name(root_ / "victim.txt"));
  EXPECT_FALSE(is_linked_name(root_ / "plain.jpg"));
  EXPECT_FALSE(is_linked_name(root_ / "folder.jpg"));
  EXPECT_FALSE(is_linked_name(root_ / "missing.jpg"));
}

TEST_F(FileSafety, ASymbolicLinkAtTheNameIsLeftAlone) {
  write(root_ / "victim.txt", "victim");
  folders({"target"});
  const auto file_link = SymbolicLink::to_file(root_ / "victim.txt", root_ / "file-link.jpg");
  const auto folder_link =
      SymbolicLink::to_folder(root_ / "target", root_ / "folder-link.jpg", quorv::testing::LinkSeen::by_handle_or_tag);
  // The two kinds of link are tried separately, and the test is skipped as a whole only when
  // neither could be made; otherwise the kind that exists is still checked.
  if (!file_link && !folder_link) GTEST_SKIP() << file_link.error() << "; " << folder_link.error();
  if (file_link) {
    EXPECT_EQ(replace_file_no_follow(root_ / "file-link.jpg", "trap"), Replacement::linked);
    EXPECT_EQ(read(root_ / "victim.txt"), "victim");
  } else {
    std::cout << "[  SKIPPED ] a link to a file: " << file_link.error() << "\n";
  }
  if (folder_link) {
    EXPECT_EQ(replace_file_no_follow(root_ / "folder-link.jpg", "trap"), Replacement::linked);
    // A file here would mean that the replacement had gone through the link into its target.
    EXPECT_TRUE(fs::is_empty(root_ / "target"));
  } else {
    std::cout << "[  SKIPPED ] a link to a folder: " << folder_link.error() << "\n";
  }
}

}  // namespace
}  // namespace quorv::organs
