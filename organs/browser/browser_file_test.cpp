/*
 * Checks the bounded reading of a browser's JSON file: which members parse_kept retains, when it
 * refuses a text for its values or its depth, and what read_browser_file does at the size bound,
 * past it and without a file. A refusal carries its reason, while unparsable text and a missing
 * file give neither document nor refusal.
 */
#include "organs/browser/browser_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::array<std::string_view, 2> kSettings = {"extensions", "settings"};

TEST(BrowserFile, KeepsOnlyTheMembersOnThePath) {
  struct Case {
    const char* text;
    const char* kept;  // none: unreadable
  };
  // Of a repeated member the later value wins. An array in the way is kept but stays empty, since
  // elements are kept only below the last member of the path.
  const Case cases[] = {
      {R"({"a":1,"extensions":{"b":[1,2],"settings":{"x":{"m":[1,{"n":2}]}},"c":{}},"z":[{}]})",
       R"({"extensions":{"settings":{"x":{"m":[1,{"n":2}]}}}})"},
      {R"({"extensions":{"settings":1,"settings":{"y":true}}})", R"({"extensions":{"settings":{"y":true}}})"},
      {R"({"extensions":[{"settings":{}}]})", R"({"extensions":[]})"},
      {R"([{"extensions":{"settings":{}}}])", "[]"},
      {R"({"extensions":"settings"} )", R"({"extensions":"settings"})"},
      {R"({"extensions":{}} x)", nullptr},
      {R"({"extensions":)", nullptr},
  };
  for (const Case& c : cases) {
    const BrowserFile read = parse_kept(c.text, kSettings);
    EXPECT_FALSE(read.refusal) << c.text;
    if (c.kept == nullptr)
      EXPECT_FALSE(read.document) << c.text;
    else
      EXPECT_EQ(read.document, json::parse(c.kept)) << c.text;
  }
  EXPECT_EQ(parse_kept(R"({"a":[1,{"b":null}]})", {}).document, json::parse(R"({"a":[1,{"b":null}]})"))
      << "an empty path keeps the whole document";
}

TEST(BrowserFile, ADocumentPastTheValueCapOrTheNestingLimitIsRefused) {
  // Four values kept: the root, "extensions", "settings" and "x"; the rest is never counted.
  const std::string text = R"({"big":[1,2,3,4,5,6],"extensions":{"settings":{"x":0}}})";
  EXPECT_TRUE(parse_kept(text, kSettings, 4).document);
  const BrowserFile over = parse_kept(text, kSettings, 3);
  EXPECT_FALSE(over.document);
  EXPECT_EQ(over.refusal, FileRefusal::too_large);

  // Depth is checked before parsing, so this is refused although only the outermost array would be
  // kept.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(parse_kept(deep, kSettings).refusal, FileRefusal::nested_too_deep);

  // A long flat array of objects under the path costs no more than its cap.
  std::string flat = R"({"extensions":{"settings":{"x":[)";
  for (int i = 0; i < 200'000; ++i) flat += "{},";
  flat += "{}]}}}";
  EXPECT_EQ(parse_kept(flat, kSettings, 100'000).refusal, FileRefusal::too_large);
  // 200,001 objects, the array and the three objects around it make 200,005 values, just under
  // this cap.
  EXPECT_TRUE(parse_kept(flat, kSettings, 200'010).document);
}

TEST(BrowserFile, AFileLargerThanTheBoundIsRefusedUnread) {
  const fs::path file = fs::temp_directory_path() / "quorv-browser-file-Preferences";
  // Writes an empty array padded with spaces to exactly `size` bytes; the brackets take two of
  // them, so `size` must be at least 2.
  const auto write = [&](std::uint64_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[";
    out << std::string(size - 2, ' ');
    out << "]";
  };
  write(kMaxBrowserFileBytes);
  BrowserFile read = read_browser_file(file, kSettings);
  EXPECT_FALSE(read.refusal);
  EXPECT_EQ(read.document, json::array());

  write(kMaxBrowserFileBytes + 1);
  read = read_browser_file(file, kSettings);
  EXPECT_FALSE(read.document);
  EXPECT_EQ(read.refusal, FileRefusal::too_large);

  fs::remove(file);
  read = read_browser_file(file, kSettings);
  EXPECT_FALSE(read.document);
  EXPECT_FALSE(read.refusal) << "a missing file is passed over without a word";
}

}  // namespace
}  // namespace quorv::organs
