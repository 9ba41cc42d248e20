/*
 * Fixes the consent store's format from both sides: the exact bytes written, the variant texts
 * that must read to the same grants, and the faults that must refuse a text. The writing and
 * variant tests share one pair of grants as their reference.
 */
#include "responses/consents.hpp"

#include <gtest/gtest.h>

namespace quorv::responses {
namespace {

// One grant of each identity kind, with quotes and backslashes in the values so that escaping is
// tried in both directions.
const std::vector<Grant> kTwo = {
    {Signed{"Editeur \"Sur\"", "Outil.exe"}, GrantScope::FileWriteBurst, "Outil \\ \"x\""},
    {Unsigned{R"(C:\Tools\X.exe)", "cbf29ce484222325"}, GrantScope::FileWriteBurst, "X.exe"},
};

TEST(Consents, WrittenCompactAndReadBack) {
  EXPECT_EQ(write_consents({}), R"({"grants":[]})");
  // An empty list is a valid store, not an error.
  EXPECT_EQ(read_consents(R"({"grants":[]})"), std::vector<Grant>{});
  const auto text = write_consents(kTwo);
  ASSERT_TRUE(text);
  // Compares the whole text, so member order and the absence of blanks are checked as well.
  EXPECT_EQ(*text, R"({"grants":[{"identity":{"Signed":{"publisher":"Editeur \"Sur\"","program":"Outil.exe"}},)"
                   R"("scope":"FileWriteBurst","label":"Outil \\ \"x\""},)"
                   R"({"identity":{"Unsigned":{"path":"C:\\Tools\\X.exe","digest":"cbf29ce484222325"}},)"
                   R"("scope":"FileWriteBurst","label":"X.exe"}]})");
  EXPECT_EQ(read_consents(*text), kTwo);
}

TEST(Consents, OtherOrdersExtraMembersAndArraysReadTheSame) {
  // The first text shuffles members, adds unknown ones and gives its second grant as an array. The
  // second text makes the store itself an array and mixes both forms inside it.
  const char* same[] = {
      R"( { "x": 1, "grants" : [ {"label":"Outil \\ \"x\"","extra":[1],"scope":"FileWriteBurst",
           "identity":{"Signed":{"program":"Outil.exe","publisher":"Editeur \"Sur\"","more":null}}},
         [{"Unsigned":["C:\\Tools\\X.exe","cbf29ce484222325"]},"FileWriteBurst","X.exe"] ] }
)",
      R"([[{"identity":{"Signed":["Editeur \"Sur\"","Outil.exe"]},"scope":"FileWriteBurst","label":"Outil \\ \"x\""},
          {"identity":{"Unsigned":{"digest":"cbf29ce484222325","path":"C:\\Tools\\X.exe"}},"scope":"FileWriteBurst","label":"X.exe"}]])",
  };
  for (const char* text : same) EXPECT_EQ(read_consents(text), kTwo) << text;
}

TEST(Consents, AnyFaultRejectsTheWholeText) {
  const std::string good =
      R"({"identity":{"Signed":{"publisher":"P","program":"a.exe"}},"scope":"FileWriteBurst","label":"a"})";
  // GOOD stands for the valid grant above. In the first text it precedes a grant with another
  // scope, which shows that the grants already read are not returned when a later one fails.
  const char* bad[] = {
      R"({"grants":[GOOD,{"identity":{"Signed":{"publisher":"P","program":"b.exe"}},"scope":"ProcessStart","label":"b"}]})",
      R"({"grants":[GOOD]} {})",
      R"({"grants":[GOOD]} x)",
      R"({"grants":[],"grants":[]})",
      R"({})",
      R"({"grants":[{"identity":"Signed","scope":"FileWriteBurst","label":"a"}]})",
      R"({"grants":[{"identity":{"Signed":{"publisher":"P","program":"a.exe"}},"scope":"FileWriteBurst"}]})",
      R"({"grants":[{"identity":{"Signed":{"publisher":"P","program":"a.exe"}},"scope":"FileWriteBurst","label":"a","label":"b"}]})",
      R"({"grants":[{"identity":{"Signed":{"publisher":"P","program":"a.exe"},"Unsigned":{"path":"p","digest":"?"}},"scope":"FileWriteBurst","label":"a"}]})",
      R"({"grants":[{"identity":{"Signed":{"publisher":"P","program":7}},"scope":"FileWriteBurst","label":"a"}]})",
      R"({"grants":[{"identity":{"Other":{"publisher":"P","program":"a.exe"}},"scope":"FileWriteBurst","label":"a"}]})",
      R"({"grants":[{"identity":{"Signed":{"publisher":"P","program":"a.exe"}},"scope":"FileWriteBurst","label":null}]})",
  };
  for (std::string text : bad) {
    // One replacement is enough, as no text holds the word twice.
    if (const auto at = text.find("GOOD"); at != std::string::npos) text.replace(at, 4, good);
    EXPECT_FALSE(read_consents(text)) << text;
  }
}

TEST(Consents, NestingPastTheLimitRejectsTheText) {
  // The brackets sit inside the outer object, so the nesting is depth + 1: 127 gives 128 levels,
  // 128 gives 129. The member is unknown and skipped, yet its nesting counts.
  const auto store_with_extra = [](std::size_t depth) {
    return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"grants":[]})";
  };
  EXPECT_EQ(read_consents(store_with_extra(127)), std::vector<Grant>{}) << "128 levels in all are read";
  // The first depth is just past the limit; the second could exhaust the stack if each level cost
  // a recursive call.
  for (const std::size_t depth : {128u, 500'000u}) EXPECT_FALSE(read_consents(store_with_extra(depth))) << depth;
}

}  // namespace
}  // namespace quorv::responses
