/*
 * Reads small texts through LineBlocks at several block sizes and checks that the blocks join to
 * the original bytes and split into the same lines as the whole text.
 */
#include "journal/line_blocks.hpp"

#include <gtest/gtest.h>

#include "journal/test_support.hpp"
#include "journal/text_lines.hpp"

namespace quorv::journal {
namespace {

using testing::TempFolder;
using testing::write_bytes;

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> lines;
  LineSplitter splitter(text);
  std::string_view line;
  while (splitter.next(line)) lines.emplace_back(line);
  return lines;
}

TEST(LineBlocks, BlocksEndAtLineFeedsAndCutTheSameLines) {
  const std::string long_line(40, 'x');
  const std::string texts[] = {
      "", "\n", "\n\n", "a", "a\n", "a\r\nb\r\n", "a\r\n\r\nb", "ab\ncd\r", long_line + "\nb\n" + long_line,
  };
  TempFolder folder;
  const auto file = folder.path() / "lines";
  for (const std::string& text : texts) {
    write_bytes(file, text);
    // The 40-byte lines outgrow every size but 64, so the buffer must grow to hold them.
    for (const std::size_t block_bytes : {1, 2, 3, 7, 64}) {
      LineBlocks blocks(*ReadOnlyFile::open(file), block_bytes);
      std::string joined;
      std::vector<std::string> lines;
      std::string_view block;
      while (blocks.next(block)) {
        ASSERT_FALSE(block.empty());
        joined += block;
        // Only the file's last line may end a block without a line feed.
        if (block.back() != '\n') {
          EXPECT_EQ(joined.size(), text.size());
        }
        // Splitting each block alone works only if no line is cut: with size 2, "a\r" has no line
        // feed, so more is read and the block becomes "a\r\n".
        for (std::string& line : split(block)) lines.push_back(std::move(line));
      }
      EXPECT_FALSE(blocks.failed());
      EXPECT_EQ(joined, text) << block_bytes;
      EXPECT_EQ(lines, split(text)) << block_bytes;
    }
  }
}

}  // namespace
}  // namespace quorv::journal
