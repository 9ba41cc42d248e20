#include "organs/file_safety.hpp"

#include <gtest/gtest.h>

#include "organs/temp_profile.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;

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
  EXPECT_FALSE(delete_if_content(root_ / "folder.txt", 64, [](std::string_view) { return true; }));
  EXPECT_FALSE(fs::exists(root_ / "ours.txt"));
  EXPECT_TRUE(fs::exists(root_ / "theirs.txt"));
  EXPECT_TRUE(fs::is_directory(root_ / "folder.txt"));
}

}  // namespace
}  // namespace quorv::organs
