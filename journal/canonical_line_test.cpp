/*
 * Holds the quick recogniser to the full reader's judgement. Lines from the golden file must be
 * taken, and damaged variants may be refused freely but, when taken, must read as canonical with
 * the same `prev`. A last group lists spellings that must be refused.
 */
#include "journal/canonical_line.hpp"

#include <gtest/gtest.h>

#include "journal/entree_reader.hpp"
#include "journal/test_support.hpp"

namespace quorv::journal {
namespace {

using testing::lines_of;
using testing::read_bytes;
using testing::testdata;

// The quick path may only take a line the full reader reads as a canonical
// line with the same `prev`.
void expect_agreement(const std::string& line) {
  const std::optional<std::string_view> prev = canonical_line_prev(line);
  // A refusal is no disagreement: it only sends the line to the full reader.
  if (!prev) return;
  EntreeReader reader;
  ASSERT_TRUE(reader.read(line)) << line;
  EXPECT_TRUE(reader.canonical()) << line;
  EXPECT_EQ(reader.entry().prev, *prev) << line;
}

TEST(CanonicalLine, WriterLinesAreRecognised) {
  for (const std::string& line : lines_of(read_bytes(testdata("golden.jsonl")))) {
    const std::optional<std::string_view> prev = canonical_line_prev(line);
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(prev) << line;
    EXPECT_EQ(*prev, deserialize_entree(line)->prev);
  }
}

TEST(CanonicalLine, NeverTakesALineTheReaderWouldJudgeOtherwise) {
  const char replacements[] = {'"', '\\', ',', ':', '{', '}', '[', ']',    ' ',    '0',
                               '9', '-',  '.', 'e', 'E', 'u', 'x', '\x01', '\x7F', '\xC3'};
  for (const std::string& line : lines_of(read_bytes(testdata("golden.jsonl")))) {
    for (std::size_t at = 0; at < line.size(); ++at) {
      for (const char c : replacements) {
        std::string changed = line;
        changed[at] = c;
        expect_agreement(changed);
        // The byte at this place is already replaced, so the insertion doubles it: "ab" with '9'
        // at 0 gives "9b", then "99b".
        changed.insert(at, 1, c);
        expect_agreement(changed);
      }
      // Dropping one byte covers lost quotes, commas and digits.
      expect_agreement(line.substr(0, at) + line.substr(at + 1));
    }
  }
}

TEST(CanonicalLine, OtherSpellingsAreLeftToTheReader) {
  const std::string line = lines_of(read_bytes(testdata("golden.jsonl")))[2];
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string changed = line;
    // The third golden line must contain each searched text; otherwise find gives npos and replace
    // throws.
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  for (const std::string& other :
       {with("1.5e+13", "1.5E+13"), with("1.5e+13", "15000000000000.0"), with("1.5e+13", "1.50e+13"),
        with("1.5e+13", "15000000000000"), with("\"x\"", "\"\\u0078\""), with("\"x\"", "\"\\/\""),
        with("\"x\"", "\"\\u000a\""), with("\"x\"", "\"\\u001F\""), with(",\"prev\"", ",\"priority\":\"\",\"prev\""),
        with(",\"prev\"", ",\"trace\":[],\"prev\""), with("\"tick\":120", "\"tick\":0120"), line + " ",
        "[" + line + "]"})
    EXPECT_FALSE(canonical_line_prev(other)) << other;
}

}  // namespace
}  // namespace quorv::journal
