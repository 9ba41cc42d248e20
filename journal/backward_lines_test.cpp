/*
 * Holds BackwardLines to LineSplitter: each text is split forwards, the result is reversed, and
 * reading the file backwards must give the same lines. A second test covers a file that ends
 * before the length given.
 */
#include "journal/backward_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "journal/test_support.hpp"
#include "journal/text_lines.hpp"

namespace quorv::journal {
namespace {

using testing::TempFolder;
using testing::write_bytes;

TEST(BackwardLines, TheLinesOfLineSplitterFromTheLast) {
  const std::string long_line(40, 'x');
  const std::string texts[] = {
      "",
      "\n",
      "\n\n",
      "a",
      "a\n",
      "a\r\nb\r\n",
      "a\r\n\r\nb",
      "ab\ncd\r",
      "\r\n",
      "\r",
      long_line + "\nb\n" + long_line,
      "a\n" + long_line + "\r\n",
  };
  TempFolder folder;
  const auto path = folder.path() / "lines";
  for (const std::string& text : texts) {
    std::vector<std::string> expected;
    LineSplitter splitter(text);
    std::string_view line;
    while (splitter.next(line)) expected.emplace_back(line);
    std::reverse(expected.begin(), expected.end());
    write_bytes(path, text);
    // The small blocks put borders inside lines and between the two bytes of a line ending, and
    // make the 40 character line take several reads.
    for (const std::size_t block_bytes : {1, 2, 3, 7, 64}) {
      std::optional<ReadOnlyFile> file = ReadOnlyFile::open(path);
      ASSERT_TRUE(file);
      BackwardLines lines(*file, text.size(), block_bytes);
      std::vector<std::string> read;
      while (lines.previous(line)) read.emplace_back(line);
      EXPECT_FALSE(lines.failed());
      EXPECT_EQ(read, expected) << block_bytes << " " << text;
    }
  }
}

TEST(BackwardLines, AFileShorterThanToldFails) {
  TempFolder folder;
  write_bytes(folder.path() / "lines", "a\nb\n");
  std::optional<ReadOnlyFile> file = ReadOnlyFile::open(folder.path() / "lines");
  // Four bytes are there and a hundred are asked for, so the constructor's first read already runs
  // out and no line is given.
  BackwardLines lines(*file, 100);
  std::string_view line;
  EXPECT_FALSE(lines.previous(line));
  EXPECT_TRUE(lines.failed());
}

}  // namespace
}  // namespace quorv::journal
