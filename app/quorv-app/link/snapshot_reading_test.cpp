#include "app/quorv-app/link/snapshot_reading.hpp"

#include <gtest/gtest.h>

namespace quorv::app {
namespace {

std::string snapshot_with_member_nested(std::size_t depth) {
  return R"({"surface":true,"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(SnapshotReading, NestingPastTheLimitMakesTheSnapshotUnreadable) {
  const auto read = read_snapshot_facts(snapshot_with_member_nested(kSnapshotNestingLimit - 1));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->surface_wanted);
  EXPECT_TRUE(parse_snapshot(snapshot_with_member_nested(kSnapshotNestingLimit - 1)).has_value());
  for (const std::size_t depth : {std::size_t{kSnapshotNestingLimit}, std::size_t{500'000}}) {
    EXPECT_FALSE(read_snapshot_facts(snapshot_with_member_nested(depth)).has_value()) << depth;
    EXPECT_FALSE(parse_snapshot(snapshot_with_member_nested(depth)).has_value()) << depth;
  }
}

TEST(SnapshotReading, UnreadableTextsHaveNoFactsAndNoDocument) {
  for (const char* text : {"", "{\"b\":", "{} x", "{\"a\":1,}", "[1 2]", "\"\xff\"", "{\"a\":01}"}) {
    EXPECT_FALSE(read_snapshot_facts(text).has_value()) << text;
    EXPECT_FALSE(parse_snapshot(text).has_value()) << text;
  }
  EXPECT_TRUE(read_snapshot_facts(" {} \n").has_value()) << "white space may follow";
}

SnapshotFacts defaults() { return {}; }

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
  const Case cases[] = {
      {R"({})", defaults()},
      {R"([{"surface":true}])", defaults()},
      {R"("surface")", defaults()},
      {R"({"distress":{"modifiers":3,"vk":90,"combo":"Ctrl+Alt+Z"}})", with([](SnapshotFacts& f) {
         f.distress_combination = DistressCombination{3, 90};
       })},
      {R"({"distress":{"modifiers":-0,"vk":4294967295}})", with([](SnapshotFacts& f) {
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
      {R"({"a":{"b":{"surface":true,"questions":[1]}},"surface":true,"questions":[{"x":[1]}],)"
       R"("distress":{"vk":65,"modifiers":7},"mesh":{"x":{"tick":9},"tick":12},"clipboard":{"retrait":false}})",
       SnapshotFacts{DistressCombination{7, 65}, false, true, true, 12}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_snapshot_facts(c.text), c.facts) << c.text;
    EXPECT_TRUE(parse_snapshot(c.text).has_value()) << c.text;
  }
}

}  // namespace
}  // namespace quorv::app
