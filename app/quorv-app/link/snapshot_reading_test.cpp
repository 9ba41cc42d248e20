/*
 * Checks the streaming reader and the full parser side by side on the same texts. Two tables do
 * most of the work: one states which texts are readable at all, the other which facts a readable
 * text gives. Expected facts start from the defaults, and a row changes only the fields its text
 * should set.
 */
#include "app/quorv-app/link/snapshot_reading.hpp"

#include <gtest/gtest.h>

namespace quorv::app {
namespace {

// The root object is a container as well, so the text nests depth + 1 levels in all.
std::string snapshot_with_member_nested(std::size_t depth) {
  return R"({"surface":true,"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(SnapshotReading, NestingPastTheLimitMakesTheSnapshotUnreadable) {
  // 127 arrays inside the root object make exactly 128 levels, the deepest still readable. The
  // surface member comes before them and must survive the scan.
  const auto read = read_snapshot_facts(snapshot_with_member_nested(kSnapshotNestingLimit - 1));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->surface_wanted);
  EXPECT_TRUE(parse_snapshot(snapshot_with_member_nested(kSnapshotNestingLimit - 1)).has_value());
  // The first depth is one level past the limit. The second writes a million brackets, so that the
  // refusal must also hold for input far beyond it.
  for (const std::size_t depth : {std::size_t{kSnapshotNestingLimit}, std::size_t{500'000}}) {
    EXPECT_FALSE(read_snapshot_facts(snapshot_with_member_nested(depth)).has_value()) << depth;
    EXPECT_FALSE(parse_snapshot(snapshot_with_member_nested(depth)).has_value()) << depth;
  }
}

TEST(SnapshotReading, UnreadableTextsHaveNoFactsAndNoDocument) {
  // In turn: nothing at all, a text cut short, a second value, a trailing comma, a missing comma,
  // a byte that is not UTF-8, and a number with a leading zero.
  for (const char* text : {"", "{\"b\":", "{} x", "{\"a\":1,}", "[1 2]", "\"\xff\"", "{\"a\":01}"}) {
    EXPECT_FALSE(read_snapshot_facts(text).has_value()) << text;
    EXPECT_FALSE(parse_snapshot(text).has_value()) << text;
  }
  EXPECT_TRUE(read_snapshot_facts(" {} \n").has_value()) << "white space may follow";
}

// The reading checks the text itself instead of asking the parser: it must
// call readable exactly the texts the parser reads.
TEST(SnapshotReading, ReadableExactlyWhenTheParserReadsTheText) {
  // The text is a std::string rather than a C string because some rows hold a zero byte, which
  // would end a C string early.
  struct Case {
    std::string text;
    bool readable;
  };
  // A byte order mark counts only when whole and first. A high surrogate escape needs a low one
  // right after it. A zero byte after the value ends the text, so what follows is ignored, but one
  // inside the value is an error. Numbers are judged by their final size: 0.01e309 is 1e307 and
  // fits, 0.01e311 is 1e309 and overflows, while 1e-400 merely underflows. An integer too long for
  // 64 bits is still readable, unless it overflows a double as 1 with 309 zeros does.
  const Case cases[] = {
      {"\xEF\xBB\xBF{\"surface\":true}", true},
      {" \xEF\xBB\xBF{}", false},
      {"\xEF\xBB{}", false},
      {R"({"a":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"})", true},
      {R"({"a":"\uD83D"})", false},
      {R"({"a":"\uDE00"})", false},
      {R"({"a":"\uD83Dx"})", false},
      {R"({"a":"\uD83D\u0041"})", false},
      {R"({"a":"\u12G4"})", false},
      {R"({"a":"\x"})", false},
      {"{\"a\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}", true},
      {"{\"a\":\"\xC0\xAF\"}", false},
      {"{\"a\":\"\xED\xA0\x80\"}", false},
      {"{\"a\":\"\xF4\x90\x80\x80\"}", false},
      {"{\"a\":\"\xE2\x82\"}", false},
      {"{\"a\":\"\t\"}", false},
      {std::string("{\"a\":1} \0x", 10), true},
      {std::string("{\"a\":1\0", 7), false},
      {std::string("{\"a\":\"\0\"}", 9), false},
      {R"({"a":[true,false,null]})", true},
      {R"({"a":tru})", false},
      {R"({"a":nul})", false},
      {R"({"a":-0.5e-3,"b":1E+2,"c":0e999999,"d":0.000e400})", true},
      {R"({"a":1.})", false},
      {R"({"a":.5})", false},
      {R"({"a":-})", false},
      {R"({"a":1e})", false},
      {R"({"a":+1})", false},
      {R"({"a":1.7976931348623157e308,"b":1e-400,"c":-1e308})", true},
      {R"({"a":1.8e308})", false},
      {R"({"a":-1e309})", false},
      {R"({"a":0.01e309,"b":0.001e311})", true},
      {R"({"a":0.01e311})", false},
      {R"({"a":1e99999999999999999999})", false},
      {R"({"a":123456789012345678901234567890})", true},
      {"{\"a\":1" + std::string(309, '0') + "}", false},
      {R"({"a" 1})", false},
      {R"({a:1})", false},
      {R"({"a":1 "b":2})", false},
      {R"([1,])", false},
      {R"({,})", false},
      {"\t\r\n[ ] \n", true},
  };
  // Both readers are held to the same expected answer, so a row fails as soon as either departs
  // from it.
  for (const Case& c : cases) {
    EXPECT_EQ(read_snapshot_facts(c.text).has_value(), c.readable) << c.text;
    EXPECT_EQ(parse_snapshot(c.text).has_value(), c.readable) << c.text;
  }
}

// The clipboard counts as withdrawn, surface and questions are false, and the combination and tick
// are none.
SnapshotFacts defaults() { return {}; }

// Takes a plain function pointer, so the lambdas in the table must not capture anything.
SnapshotFacts with(void (*change)(SnapshotFacts&)) {
  SnapshotFacts facts;
  change(facts);
  return facts;
}

TEST(SnapshotReading, FactsAreTheMembersTheParsedDocumentHolds) {
  struct Case {
    const char* text;
    SnapshotFacts facts;
  };
  // The rows pair each fact with its near misses: wrong kind, wrong parent, wrong depth, just out
  // of range. The same number can differ by fact: -0 arrives as a signed integer, which modifiers
  // accept as 0 but tick does not. 18446744073709551615 is the largest tick; one more no longer
  // fits an unsigned integer and gives none.
  const Case cases[] = {
      {R"({})", defaults()},
      {R"([{"surface":true}])", defaults()},
      {R"("surface")", defaults()},
      {R"({"distress":{"modifiers":3,"vk":90,"combo":"Ctrl+Alt+Z"}})", with([](SnapshotFacts& f) {
         // The extra "combo" member is ignored and does not disturb the two numbers.
         f.distress_combination = DistressCombination{3, 90};
       })},
      {R"({"distress":{"modifiers":-0,"vk":4294967295}})", with([](SnapshotFacts& f) {
         // Both ends of the accepted range in one row: -0 counts as 0, and 4294967295 is the
         // largest 32-bit value.
         f.distress_combination = DistressCombination{0, 4294967295u};
       })},
      {R"({"distress":{"modifiers":3}})", defaults()},
      {R"({"distress":{"modifiers":-3,"vk":90}})", defaults()},
      {R"({"distress":{"modifiers":4294967296,"vk":90}})", defaults()},
      {R"({"distress":{"modifiers":3.0,"vk":90}})", defaults()},
      {R"({"distress":{"modifiers":[3],"vk":90}})", defaults()},
      {R"({"distress":[{"modifiers":3,"vk":90}]})", defaults()},
      {R"({"x":{"modifiers":3,"vk":90},"modifiers":3,"vk":90})", defaults()},
      {R"({"distress":{"inner":{"modifiers":3,"vk":90}}})", defaults()},
      // A member named twice counts as its last appearance.
      {R"({"distress":{"modifiers":3,"vk":90},"distress":{"vk":90}})", defaults()},
      {R"({"distress":{"modifiers":3,"vk":90,"modifiers":"x"}})", defaults()},
      {R"({"distress":{"vk":1},"distress":{"modifiers":3,"vk":90}})", with([](SnapshotFacts& f) {
         // The second object replaces the first entirely, so the vk of 1 is gone.
         f.distress_combination = DistressCombination{3, 90};
       })},
      {R"({"clipboard":{"retrait":false}})", with([](SnapshotFacts& f) { f.clipboard_withdrawn = false; })},
      {R"({"clipboard":{"retrait":true}})", defaults()},
      {R"({"clipboard":{"retrait":0}})", defaults()},
      {R"({"clipboard":{"retrait":false},"clipboard":null})", defaults()},
      {R"({"clipboard":{"retrait":false,"retrait":true}})", defaults()},
      {R"({"surface":true})", with([](SnapshotFacts& f) { f.surface_wanted = true; })},
      {R"({"surface":"yes"})", defaults()},
      {R"({"surface":true,"surface":false})", defaults()},
      {R"({"questions":[{"pid":4}]})", with([](SnapshotFacts& f) { f.questions_pending = true; })},
      {R"({"questions":[0]})", with([](SnapshotFacts& f) { f.questions_pending = true; })},
      {R"({"questions":[[]]})", with([](SnapshotFacts& f) { f.questions_pending = true; })},
      {R"({"questions":[]})", defaults()},
      {R"({"questions":{"pid":4}})", defaults()},
      {R"({"questions":[1],"questions":[]})", defaults()},
      {R"({"mesh":{"tick":40,"nodes":[{"tick":3}]}})", with([](SnapshotFacts& f) { f.tick = 40; })},
      {R"({"mesh":{"tick":18446744073709551615}})", with([](SnapshotFacts& f) { f.tick = 18446744073709551615u; })},
      {R"({"mesh":{"tick":-0}})", defaults()},
      {R"({"mesh":{"tick":4.0}})", defaults()},
      {R"({"mesh":{"tick":40},"mesh":{}})", defaults()},
      {R"({"mesh":{"tick":18446744073709551616}})", defaults()},
      {R"({"distress":{"modifiers":-9223372036854775808,"vk":1}})", defaults()},
      {R"({"distress":{"modifiers":-9223372036854775809,"vk":1}})", defaults()},
      // Names are compared after their escapes are decoded.
      {R"({"\u0073urface":true,"me\u0073h":{"ti\u0063k":5}})", with([](SnapshotFacts& f) {
         f.surface_wanted = true;
         f.tick = 5;
       })},
      {R"({"a":{"b":{"surface":true,"questions":[1]}},"surface":true,"questions":[{"x":[1]}],)"
       R"("distress":{"vk":65,"modifiers":7},"mesh":{"x":{"tick":9},"tick":12},"clipboard":{"retrait":false}})",
       SnapshotFacts{DistressCombination{7, 65}, false, true, true, 12}},
  };
  for (const Case& c : cases) {
    // Compares the whole struct, so a fact that is set without being expected fails the row as
    // well.
    EXPECT_EQ(read_snapshot_facts(c.text), c.facts) << c.text;
    // Even a text whose facts are all defaults must be readable; otherwise a refusal could be
    // mistaken for an absence of facts.
    EXPECT_TRUE(parse_snapshot(c.text).has_value()) << c.text;
  }
}

}  // namespace
}  // namespace quorv::app
