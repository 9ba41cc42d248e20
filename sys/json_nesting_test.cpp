/*
 * Checks the nesting scan at its limit, around strings and escapes, and at extreme depth.
 */
#include "sys/json_nesting.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorv::sys {
namespace {

// All openers, then as many closers: nested(2) is "[[]]".
std::string nested(int depth, char open = '[', char close = ']') {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

TEST(JsonNesting, CountsArraysAndObjectsButNotBracketsInStrings) {
  struct Case {
    std::string text;
    int limit;
    bool within;
  };
  // In the first escape row the quote is escaped, so the brackets stay inside the string. In the
  // second the backslash is escaped, the string closes, and the two brackets after the object
  // reach depth 2.
  const Case cases[] = {
      {"{}", 1, true},
      {"[[]]", 1, false},
      {R"({"a":{"b":[1]}})", 3, true},
      {R"({"a":{"b":[1]}})", 2, false},
      {R"({"a":"[[[[{{{{"})", 1, true},
      {R"({"a":"\"[[[["})", 1, true},
      {R"({"a":"\\"}[[)", 1, false},
      {R"([] [] [] [])", 1, true},
      {nested(128), 128, true},
      {nested(129), 128, false},
  };
  for (const Case& c : cases) EXPECT_EQ(json_nesting_within(c.text, c.limit), c.within) << c.text;
}

TEST(JsonNesting, HalfAMillionLevelsAreRefusedWithoutRecursion) {
  EXPECT_FALSE(json_nesting_within(nested(500'000)));
  // No closers at all: the scan stops at level 129 under the default limit.
  EXPECT_FALSE(json_nesting_within(std::string(500'000, '{')));
}

}  // namespace
}  // namespace quorv::sys
