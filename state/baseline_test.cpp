/*
 * Pins the exact text of the settings record and the rules for reading it back. full_record feeds
 * both the text comparison and the round trip, while the remaining tests cover what a round trip
 * cannot show: replaced bytes, refused input and the defaults of absent members.
 */
#include "state/baseline.hpp"

#include <gtest/gtest.h>

namespace quorv::state {
namespace {

// Gives each member but response_enforce a value other than its default, so that a member dropped
// by either side shows up as a difference.
Baseline full_record() {
  Baseline b;
  // The entries are given out of key order, yet the expected text has 0f before aa because the map
  // sorts them. 4294967295 is the largest 32-bit count.
  b.programs = {{"aa000000000000000000000000000000", 4294967295u}, {"0f000000000000000000000000000000", 3}};
  b.sessions = 18446744073709551615ull;
  b.language = "fr";
  b.consents = R"({"grants":[]})";
  b.response_armed = false;
  b.distress_combo = DistressCombo{3, 76};
  b.temoin_fin_ms = 1765700000000ull;
  b.pieges_retires = true;
  // The explicit 12 keeps the final NUL byte, which a plain C string would drop. Bytes below 0x20
  // come out escaped, but 0x7f is written as it is.
  b.verrou = std::string("a\\b\x01\n\t\b\f\r\x1f\x7f\x00", 12);
  b.identite = "00112233445566778899aabbccddeeff";
  b.generation = 7;
  return b;
}

TEST(BaselineJson, WritesMembersInOrderWithEscapes) {
  EXPECT_EQ(serialize_baseline(Baseline{}),
            R"({"programs":{},"sessions":0,"language":null,"consents":null,"response_armed":true,)"
            R"("response_enforce":true,"distress_combo":null,"temoin_fin_ms":null,"pieges_retires":false,)"
            R"("verrou":null,"identite":"","generation":0})");
  EXPECT_EQ(serialize_baseline(full_record()),
            R"({"programs":{"0f000000000000000000000000000000":3,"aa000000000000000000000000000000":4294967295},)"
            R"("sessions":18446744073709551615,"language":"fr","consents":"{\"grants\":[]}","response_armed":false,)"
            R"("response_enforce":true,"distress_combo":[3,76],"temoin_fin_ms":1765700000000,"pieges_retires":true,)"
            "\"verrou\":\"a\\\\b\\u0001\\n\\t\\b\\f\\r\\u001f\x7f\\u0000\","
            R"("identite":"00112233445566778899aabbccddeeff","generation":7})");
}

TEST(BaselineJson, RoundTripsEveryMember) {
  const Baseline record = full_record();
  EXPECT_EQ(deserialize_baseline(serialize_baseline(record)), record);
  EXPECT_EQ(deserialize_baseline(serialize_baseline(Baseline{})), Baseline{});
}

TEST(BaselineJson, InvalidUtf8IsWrittenSoItStillReadsBack) {
  Baseline record;
  record.language = std::string("f\xff", 2);
  const auto read = deserialize_baseline(serialize_baseline(record));
  ASSERT_TRUE(read.has_value());
  // The byte 0xff is never valid UTF-8; it becomes the three bytes of U+FFFD, so the text read
  // back differs from the one in the record.
  EXPECT_EQ(read->language, "f\xEF\xBF\xBD");
}

TEST(BaselineJson, ReadingRules) {
  // 18446744073709551616 is 2^64, one past the largest 64-bit value; the parser keeps it as a
  // floating-point number, which as_u64 refuses. 4294967296 fits 64 bits and is refused only by
  // as_u32.
  const struct {
    const char* json;
    bool ok;
  } cases[] = {
      {R"({"sessions":2,"programs":{}})", true},                                 // any order, optional members absent
      {R"( {"programs":{"p":1},"sessions":2,"extra":{"x":[1,2]}} )", true},      // unknown member, white space
      {R"({"programs":{},"sessions":2,"language":null,"generation":0})", true},  // null for an option
      {R"({"programs":{}})", false},                                             // sessions missing
      {R"({"sessions":2})", false},                                              // programs missing
      {R"({"programs":{},"sessions":2,"sessions":3})", false},                   // repeated member
      {R"({"programs":{"p":1,"p":2},"sessions":2})", false},                     // repeated pseudonym
      {R"({"programs":{},"sessions":2} x)", false},                              // trailing text
      {R"({"programs":{},"sessions":2}{})", false},                              // second value
      {R"({"programs":{},"sessions":-1})", false},
      {R"({"programs":{},"sessions":1.5})", false},
      {R"({"programs":{},"sessions":18446744073709551616})", false},  // beyond 64 bits
      {R"({"programs":{"p":4294967296},"sessions":2})", false},       // beyond 32 bits
      {R"({"programs":{},"sessions":2,"response_armed":1})", false},
      {R"({"programs":{},"sessions":2,"response_armed":null})", false},
      {R"({"programs":{},"sessions":2,"identite":null})", false},
      {R"({"programs":{},"sessions":2,"distress_combo":[1]})", false},
      {R"({"programs":{},"sessions":2,"distress_combo":[1,2,3]})", false},
      {R"({"programs":{},"sessions":2,"language":5})", false},
      {R"([])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(deserialize_baseline(c.json).has_value(), c.ok) << c.json;
}

TEST(BaselineJson, AbsentMembersTakeTheirDefaults) {
  // Only the two required members are present, so every other value comes from Baseline's
  // initializers.
  const auto read = deserialize_baseline(R"({"programs":{"p":9},"sessions":4})");
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->response_armed);
  EXPECT_TRUE(read->response_enforce);
  EXPECT_FALSE(read->pieges_retires);
  EXPECT_EQ(read->identite, "");
  EXPECT_EQ(read->generation, 0u);
  EXPECT_EQ(read->programs.at("p"), 9u);
}

}  // namespace
}  // namespace quorv::state
