/*
 * Checks the journal line reader from both sides: what it takes and what it refuses. Many cases
 * start from one reference line, swap one piece of its text and read the result, either through a
 * reader reused for several lines or through the one-shot function. Lines that read are judged by
 * the entry's values, by whether the reader calls them canonical, and by writing the entry again
 * and comparing bytes. Two tests take their lines from a golden file in the test data.
 */
#include "journal/entree_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "journal/entree_format.hpp"
#include "journal/test_support.hpp"

namespace quorv::journal {
namespace {

using testing::lines_of;
using testing::read_bytes;
using testing::testdata;

// The edits below rely on first occurrences in this text: "x" is the entry's value, 0.25 its
// magnitude, and ,"node":3 the end of its one trace item. A change here can make an edit hit
// another place.
const std::string kLine =
    R"({"at":"2026-01-02T03:04:05.006Z","ms":1767323045006,"session":"s","tick":42,"verdict":"notice",)"
    R"("organ":"reseau","key":"event.flow","value":"x","magnitude":0.25,"priority":"a_regarder",)"
    R"("trace":[{"organ":"o","evidence":"observe","key":"trace.k","value":"v","node":3}],"prev":"p"})";

// Replaces the first occurrence of `from` in the reference line.
std::string with(const std::string& from, const std::string& to) {
  std::string line = kLine;
  const std::size_t at = line.find(from);
  // A piece that is not found fails the test but still gives back the unchanged line. ASSERT would
  // not compile here, as it needs a function that returns void.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) line.replace(at, from.size(), to);
  return line;
}

TEST(EntreeReader, GoldenLinesReadBackToTheSameBytes) {
  EntreeReader reader;
  for (const std::string& line : lines_of(read_bytes(testdata("golden.jsonl")))) {
    ASSERT_TRUE(reader.read(line)) << reader.error();
    EXPECT_TRUE(reader.canonical());
    // A canonical line promises that its own bytes can stand for the written entry, so the two
    // texts must be equal.
    EXPECT_EQ(serialize_entree(reader.entry()), line);
  }
}

// Lines that hold the reference entry written otherwise: they read as that
// entry, are not canonical, and are written again as the reference line.
TEST(EntreeReader, OtherSpellingsOfTheSameEntry) {
  const std::string reordered =
      R"({"prev":"p","ms":1767323045006,"at":"2026-01-02T03:04:05.006Z","tick":42,"session":"s","verdict":"notice",)"
      R"("organ":"reseau","value":"x","key":"event.flow","magnitude":0.25,"priority":"a_regarder",)"
      R"("trace":[{"node":3,"organ":"o","evidence":"observe","key":"trace.k","value":"v"}]})";
  // Without names the position decides: the values stand in the order of the reference line, and a
  // trace item is five values ending with its node.
  const std::string as_array =
      R"(["2026-01-02T03:04:05.006Z",1767323045006,"s",42,"notice","reseau","event.flow","x",0.25,"a_regarder",)"
      R"([["o","observe","trace.k","v",3]],"p"])";
  const std::string spellings[] = {
      reordered,
      as_array,
      " " + kLine,
      with(",\"ms\":", " , \"ms\" : "),
      with("\"ms\":", "\"ms\" :"),
      with("{\"at\"", "{\"extra\":{\"deep\":[1,2.5e3,null,true,false,\"\\u00e9\"]},\"at\""),
      with("{\"at\"", "{\"x\":1,\"x\":2,\"at\""),
      with("\"x\"", "\"\\u0078\""),
      with("0.25", "2.5e-1"),
      with("0.25", "0.250"),
      with("\"at\"", "\"\\u0061t\""),
      with(",\"node\":3}", ",\"node\":3 }"),
  };
  const std::string reference = serialize_entree(*deserialize_entree(kLine));
  // Shows that the reference line is canonical, so a false canonical() below can only come from
  // the edit.
  ASSERT_EQ(reference, kLine);
  EntreeReader reader;
  for (const std::string& line : spellings) {
    ASSERT_TRUE(reader.read(line)) << line << ": " << reader.error();
    EXPECT_FALSE(reader.canonical()) << line;
    EXPECT_EQ(serialize_entree(reader.entry()), kLine) << line;
  }
  // An escaped solidus reads as itself; the canonical text writes it bare.
  ASSERT_TRUE(reader.read(with("\"event.flow\"", "\"event\\/flow\"")));
  EXPECT_FALSE(reader.canonical());
  // The key differs from the reference here, so it is compared directly and not through the
  // rewritten line.
  EXPECT_EQ(reader.entry().key, "event/flow");
}

TEST(EntreeReader, EmptyOptionalMembersReadAsAbsent) {
  const std::string line = with(
      R"("priority":"a_regarder","trace":[{"organ":"o","evidence":"observe","key":"trace.k","value":"v","node":3}])",
      R"("priority":"","trace":[])");
  EntreeReader reader;
  ASSERT_TRUE(reader.read(line)) << reader.error();
  // The writer leaves out an empty priority and an empty trace, so a line that spells them out
  // reads but differs from the written bytes.
  EXPECT_FALSE(reader.canonical());
  EXPECT_TRUE(reader.entry().priority.empty());
  EXPECT_TRUE(reader.entry().trace.empty());
  const std::string written = serialize_entree(reader.entry());
  EXPECT_EQ(written.find("priority"), std::string::npos);
  EXPECT_EQ(written.find("trace"), std::string::npos);
}

TEST(EntreeReader, ValuesAtTheEdges) {
  auto entry = deserialize_entree(with("1767323045006", "18446744073709551615"));
  ASSERT_TRUE(entry) << entry.error();
  // This is 2^64 - 1; one more is among the refused lines.
  EXPECT_EQ(entry->ms, std::numeric_limits<std::uint64_t>::max());

  entry = deserialize_entree(with("0.25", "1"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->magnitude, 1.0f);
  entry = deserialize_entree(with("0.25", "-0"));
  ASSERT_TRUE(entry);
  // Negative zero compares equal to zero, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(entry->magnitude));
  // An integer goes to the nearest float directly, not through a double.
  entry = deserialize_entree(with("0.25", "16777217"));
  ASSERT_TRUE(entry);
  // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218; the tie goes to the
  // even significand, 16777216.
  EXPECT_EQ(entry->magnitude, 16777216.0f);
  entry = deserialize_entree(with("0.25", "-3.4028235e38"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->magnitude, -std::numeric_limits<float>::max());
  entry = deserialize_entree(with("0.25", "1e-400"));
  ASSERT_TRUE(entry);
  // A number too small for a float becomes zero, while one too large, such as 1e39, is refused.
  EXPECT_EQ(entry->magnitude, 0.0f);

  entry = deserialize_entree(with(",\"node\":3", ",\"node\":null"));
  ASSERT_TRUE(entry);
  // A null node counts as absent, whereas a null priority, trace or magnitude is refused.
  EXPECT_FALSE(entry->trace[0].node.has_value());
  entry = deserialize_entree(with(",\"node\":3", ",\"node\":4294967295"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->trace[0].node, 4294967295u);

  // An escaped surrogate pair is one character.
  entry = deserialize_entree(with("\"x\"", "\"\\ud83d\\ude00\""));
  ASSERT_TRUE(entry);
  // 0xD83D and 0xDE00 join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes these four
  // bytes in UTF-8.
  EXPECT_EQ(entry->value, "\xF0\x9F\x98\x80");

  // White space after the entry is accepted, so a line cut at its line feed may keep a carriage
  // return.
  for (const char* tail : {" ", "\r", " \t\r\n "}) EXPECT_TRUE(deserialize_entree(kLine + tail)) << tail;
}

TEST(EntreeReader, RefusedLines) {
  // Two hundred arrays around a 0 are well-formed JSON, so it is the depth that gets this refused,
  // even inside a skipped member.
  std::string deep = "0";
  for (int i = 0; i < 200; ++i) deep = "[" + deep + "]";
  const std::string refused[] = {
      "",
      "   ",
      "\"text\"",
      "null",
      "{}",
      with("0.25", "null"),
      with("0.25", "\"0.25\""),
      with("0.25", ".25"),
      with("0.25", "01"),
      with("0.25", "1e39"),
      with("0.25", "3.5e38"),
      with("0.25", "-1e400"),
      with("0.25", "1" + std::string(39, '0')),
      with("1767323045006", "-1"),
      with("1767323045006", "-0"),
      with("1767323045006", "1.5"),
      with("1767323045006", "1.0"),
      with("1767323045006", "1e3"),
      with("1767323045006", "18446744073709551616"),
      with("1767323045006", "\"1767323045006\""),
      with(",\"node\":3", ",\"node\":4294967296"),
      with(",\"node\":3", ",\"node\":-1"),
      with(",\"node\":3", ",\"node\":\"3\""),
      with("{\"at\"", "{\"at\":\"again\",\"at\""),
      with("{\"at\"", "{\"\\u0061t\":\"again\",\"at\""),
      with(",\"prev\":\"p\"", ""),
      with("\"evidence\":\"observe\",", ""),
      with("\"trace\":[", "\"trace\":null,\"t\":["),
      with("\"priority\":\"a_regarder\"", "\"priority\":null"),
      with("\"x\"", "\"a\x01\""),
      with("\"x\"", "\"\\x\""),
      with("\"x\"", "\"\\ud800\""),
      with("\"x\"", "\"\\udc00\""),
      with("\"x\"", "\"\\ud800\\u0041\""),
      with("\"x\"", "\"\\u12\""),
      with("{\"at\"", "{\"extra\":" + deep + ",\"at\""),
      with("{\"at\"", "{\"extra\":[1,],\"at\""),
      with("\"prev\":\"p\"}", "\"prev\":\"p\",}"),
      kLine + "x",
      kLine + ",",
      kLine + "}",
      R"(["2026-01-02T03:04:05.006Z",1767323045006,"s",42,"notice","reseau","event.flow","x",0.25,"",[]])",
      R"(["2026-01-02T03:04:05.006Z",1767323045006,"s",42,"notice","reseau","event.flow","x",0.25,"",[],"p",1])",
      with("\"trace\":[{\"organ\":\"o\",\"evidence\":\"observe\",\"key\":\"trace.k\",\"value\":\"v\",\"node\":3}]",
           "\"trace\":[[\"o\",\"observe\",\"trace.k\",\"v\"]]"),
  };
  for (const std::string& line : refused) EXPECT_FALSE(deserialize_entree(line)) << line;
}

TEST(EntreeReader, EveryCutOfALineIsRefused) {
  // The loop stops one byte short of the full line, which must read; length 0 is the empty line.
  const std::string line = lines_of(read_bytes(testdata("golden.jsonl")))[1];
  for (std::size_t length = 0; length < line.size(); ++length)
    EXPECT_FALSE(deserialize_entree(line.substr(0, length))) << length;
}

TEST(EntreeReader, ReusedStorageKeepsNothingOfTheLineBefore) {
  EntreeReader reader;
  ASSERT_TRUE(reader.read(kLine));
  // Leaves out priority and trace, which the line before had, so leftovers would show. Empty value
  // and prev stay in the canonical text, unlike an empty priority.
  const std::string bare =
      R"({"at":"a","ms":1,"session":"s","tick":2,"verdict":"normal","organ":"o","key":"k","value":"","magnitude":1.0,"prev":""})";
  ASSERT_TRUE(reader.read(bare));
  EXPECT_TRUE(reader.canonical());
  EXPECT_TRUE(reader.entry().priority.empty());
  EXPECT_TRUE(reader.entry().trace.empty());
  EXPECT_EQ(serialize_entree(reader.entry()), bare);
  // The first line gave its trace item node 3; the same item without a node must not get that 3
  // back from reused storage.
  ASSERT_TRUE(reader.read(with(",\"node\":3", "")));
  EXPECT_FALSE(reader.entry().trace[0].node.has_value());
}

}  // namespace
}  // namespace quorv::journal
