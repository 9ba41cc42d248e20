#include "journal/chain_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "journal/entree_format.hpp"
#include "journal/test_support.hpp"

namespace quorv::journal {
namespace {

using testing::joined_lines;
using testing::sample_entry;

// `count` canonical lines, each chained to the one before; the first has an
// empty `prev`.
std::vector<std::string> chained_lines(std::size_t count) {
  std::vector<std::string> lines;
  std::string head;
  for (std::size_t i = 0; i < count; ++i) {
    Entree e = sample_entry(i);
    e.prev = head;
    lines.push_back(serialize_entree(e));
    head = entree_hash(e);
  }
  return lines;
}

TEST(VerifyChain, EmptyTexts) {
  for (const char *text : {"", "\n", "\n  \n\t\r\n", "not json\n{\"at\":1}\n"})
    EXPECT_EQ(verify_chain(text), SealCheck(SealEmpty{})) << text;
}

TEST(VerifyChain, FirstEntryIsNotExamined) {
  Entree e = sample_entry(1);
  e.prev = "anything at all";
  EXPECT_EQ(verify_chain(serialize_entree(e)), SealCheck(SealIntact{1}));
}

TEST(VerifyChain, BlankAndDamagedLinesArePassedOver) {
  const std::vector<std::string> good = chained_lines(3);
  std::vector<std::string> lines = {good[0], good[1], "", "{\"at\":\"damaged", good[2]};
  EXPECT_EQ(verify_chain(joined_lines(lines)), SealCheck(SealIntact{3}));

  Entree stranger = sample_entry(9);
  stranger.prev = "0123456789abcdef0123456789abcdef";
  lines[4] = serialize_entree(stranger);
  EXPECT_EQ(verify_chain(joined_lines(lines)), SealCheck(SealBroken{5, 3}));
}

TEST(VerifyChain, LineEndsAndSpellings) {
  std::vector<std::string> lines = chained_lines(4);
  // A last line without line feed counts, and so do CR LF ends.
  std::string crlf;
  for (const std::string &line : lines) crlf += line + "\r\n";
  EXPECT_EQ(verify_chain(crlf), SealCheck(SealIntact{4}));
  std::string last_without_lf = joined_lines(lines);
  last_without_lf.pop_back();
  EXPECT_EQ(verify_chain(last_without_lf), SealCheck(SealIntact{4}));

  // The hash is over the entry as read, so another spelling of line 2 still
  // links...
  std::string respelled = lines[1];
  respelled.replace(respelled.find("\"ms\":"), 5, "\"ms\" : ");
  std::vector<std::string> changed = lines;
  changed[1] = respelled;
  EXPECT_EQ(verify_chain(joined_lines(changed)), SealCheck(SealIntact{4}));

  // ...while a `prev` in upper case does not.
  changed = lines;
  std::string &prev_line = changed[2];
  const std::size_t at = prev_line.rfind("\"prev\":\"") + 8;
  std::transform(prev_line.begin() + static_cast<std::ptrdiff_t>(at), prev_line.end(),
                 prev_line.begin() + static_cast<std::ptrdiff_t>(at), [](char c) { return std::toupper(c); });
  EXPECT_EQ(verify_chain(joined_lines(changed)), SealCheck(SealBroken{3, 3}));
}

TEST(VerifyChain, TamperingIsReportedWhereTheChainBreaks) {
  const std::vector<std::string> lines = chained_lines(10);
  ASSERT_EQ(verify_chain(joined_lines(lines)), SealCheck(SealIntact{10}));

  std::vector<std::string> changed = lines;
  changed[4][changed[4].find("detail")] = 'D';  // line 5 still reads; line 6 no longer links to it
  EXPECT_EQ(verify_chain(joined_lines(changed)), SealCheck(SealBroken{6, 6}));

  changed = lines;
  changed.erase(changed.begin() + 4);  // line 5 removed: the former line 6 is now line 5
  EXPECT_EQ(verify_chain(joined_lines(changed)), SealCheck(SealBroken{5, 5}));

  changed = lines;
  std::swap(changed[6], changed[7]);
  EXPECT_EQ(verify_chain(joined_lines(changed)), SealCheck(SealBroken{7, 7}));
}

// The writer writes only UTF-8: a byte that is not names its line as the break.
TEST(VerifyChain, ALineThatIsNotUtf8BreaksTheSealThere) {
  const std::vector<std::string> lines = chained_lines(3);
  const auto damaged = [&](std::size_t index, std::string_view bytes) {
    std::vector<std::string> changed = lines;
    changed[index].insert(changed[index].find("detail"), bytes);
    return joined_lines(changed);
  };
  EXPECT_EQ(verify_chain(damaged(1, "\xFF")), SealCheck(SealBroken{2, 1}));
  EXPECT_EQ(verify_chain(damaged(2, "\xC3")), SealCheck(SealBroken{3, 2})) << "even on the last line";
  EXPECT_EQ(verify_chain(damaged(0, "\xED\xA0\x80")), SealCheck(SealBroken{1, 0}));
  EXPECT_EQ(verify_chain("\xFF\xFE\n" + joined_lines(lines)), SealCheck(SealBroken{1, 0}));
}

// Slices joined in order, and pieces walked one after the other, must give the
// verdict of one walk over the whole text, wherever the damage falls relative
// to the borders.
TEST(VerifyChain, SlicedCheckAgreesWithOneWalk) {
  std::vector<std::string> lines = chained_lines(24);
  // Lines the quick recogniser does not take, and lines that do not read.
  lines[3].replace(lines[3].find("\"ms\":"), 5, "\"ms\" : ");
  lines.insert(lines.begin() + 9, "");
  lines.insert(lines.begin() + 15, "{\"at\":\"damaged");

  std::vector<std::string> texts = {joined_lines(lines)};
  std::string crlf;
  for (const std::string &line : lines) crlf += line + "\r\n";
  texts.push_back(crlf);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> changed = lines;
    if (const std::size_t at = changed[i].find("detail"); at != std::string::npos) {
      changed[i][at] = 'D';
      texts.push_back(joined_lines(changed));
    }
    changed = lines;
    changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(i));
    texts.push_back(joined_lines(changed));
    changed = lines;
    changed[i] += "\xFF";
    texts.push_back(joined_lines(changed));
  }

  for (const std::string &text : texts) {
    const SealCheck whole = verify_chain_in_slices(text, 1);
    for (const std::size_t slices : {2, 3, 5, 8, 13, 40})
      ASSERT_EQ(verify_chain_in_slices(text, slices), whole) << slices << " slices of\n" << text;
    for (const std::size_t lines_a_piece : {1, 4, 11}) {
      ChainWalk walk;
      std::size_t start = 0;
      std::size_t end = 0;
      for (std::size_t count = 1; end < text.size(); ++count) {
        const std::size_t lf = text.find('\n', end);
        end = lf == std::string::npos ? text.size() : lf + 1;
        if (count % lines_a_piece != 0 && end < text.size()) continue;
        walk.add_in_slices(std::string_view(text).substr(start, end - start), 1);
        start = end;
      }
      ASSERT_EQ(walk.verdict(), whole) << lines_a_piece << " lines a piece of\n" << text;
    }
  }
  EXPECT_EQ(verify_chain_in_slices(texts[0], 7), SealCheck(SealIntact{24}));
  EXPECT_EQ(verify_chain_in_slices("", 4), SealCheck(SealEmpty{}));
}

TEST(VerifyChain, Texts) {
  EXPECT_EQ(seal_check_text(SealIntact{12}), "sceau intact sur 12 entree(s)");
  EXPECT_EQ(seal_check_text(SealBroken{4, 3}), "sceau rompu a la ligne 4, sur 3 entree(s) lues");
  EXPECT_EQ(seal_check_text(SealEmpty{}), "journal vide");
}

}  // namespace
}  // namespace quorv::journal
