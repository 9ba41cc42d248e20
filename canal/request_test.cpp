// Reading and writing request messages.
#include "canal/request.hpp"

#include <gtest/gtest.h>

namespace quorv::canal {
namespace {

using namespace requests;

// Names the variants in the order of kRequestVariantNames, so adding, renaming or moving one
// changes this text as well. It is shared by the bare and the object form, which must fail alike.
const std::string kUnknownFrame =
    "unknown variant `frame`, expected one of `Frame`, `Version`, `Answer`, `Forget`, `Excepter`, `Verrou`, "
    "`ResponseSetting`, `Temoin`, `Pieges`, `Restore`, `DistressCombo`, `Distress`, `Clip`, `Presence`, `Arret`, "
    "`Ping`";

TEST(ParseRequest, ReadsWhatTheRulesAllow) {
  const struct {
    std::string body;
    Request request;
  } cases[] = {
      {"{\"Frame\":null}", Frame{}},
      {" \n\"Frame\"\t\r ", Frame{}},
      {"\"Ping\"", Ping{}},
      {"{ \"Arret\" : null }", Arret{}},
      {"{\"Answer\":{\"pid\":7,\"mine\":true,\"remember\":false}}", Answer{7, true, false, std::nullopt}},
      {"{\"Answer\":[7,true,false]}", Answer{7, true, false, std::nullopt}},
      {"{\"Answer\":[7,true,false,\"m\"]}", Answer{7, true, false, "m"}},
      {"{\"Answer\":{\"mot_de_passe\":null,\"remember\":true,\"mine\":false,\"pid\":4294967295}}",
       Answer{4294967295u, false, true, std::nullopt}},
      {"{\"Excepter\":[9]}", Excepter{9, std::nullopt}},
      {"{\"Presence\":{}}", Presence{}},
      {"{\"Presence\":[null,null]}", Presence{}},
      {"{\"Presence\":[1200,5120,[5120,880]]}", Presence{1200, 5120, {5120, 880}}},
      {"{\"Verrou\":{}}", Verrou{}},
      {"{\"Verrou\":[null,\"n\"]}", Verrou{std::nullopt, "n"}},
      {"{\"Clip\":{\"clues\":[0,1,2,0,1],\"writes\":3}}", Clip{{0, 1, 2, 0, 1}, std::nullopt, 3}},
      {"{\"Clip\":{\"clues\":[255],\"owner\":5,\"writes\":0}}", Clip{{255}, 5, 0}},
      {"{\"Temoin\":{\"jours\":4294967296}}", Temoin{4294967296u}},
      {"{\"Temoin\":{\"jours\":18446744073709551615}}", Temoin{UINT64_MAX}},
      {"{\"Temoin\":{\"jours\":7,\"x\":[1,{\"y\":null}]}}", Temoin{7}},
      {"{\"Temoin\":{\"x\":{\"jours\":8},\"jours\":7}}", Temoin{7}},
      {"{\"Temoin\":{\"jours\":7}}  \r\n\t", Temoin{7}},
      {"{\"Answer\":{\"p\\u0069d\":7,\"mine\":true,\"remember\":true}}", Answer{7, true, true, std::nullopt}},
      {"{\"\\u0046rame\":null}", Frame{}},
      {"{\"Forget\":{\"key\":\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"}}",
       Forget{"a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80"}},
      {"{\"Forget\":{\"key\":\"\xc3\xa9t\xc3\xa9\"}}", Forget{"\xc3\xa9t\xc3\xa9"}},
      {"{\"Pieges\":[false]}", Pieges{false}},
      {"{\"ResponseSetting\":{\"armed\":true,\"enforce\":false}}", ResponseSetting{true, false}},
      {"{\"DistressCombo\":[6,76]}", DistressCombo{6, 76}},
  };
  for (const auto& c : cases) {
    auto got = parse_request(c.body);
    // Stops the test here on a failure, since the next line reads the value.
    ASSERT_TRUE(got.has_value()) << c.body << " -> " << got.error();
    EXPECT_EQ(*got, c.request) << c.body;
  }
}

// The texts are compared in full, so any change of wording in the reader shows up here. Several
// rows sit just past a limit: 256 for u8, 4294967296 for u32 and 18446744073709551616 for u64. The
// last is reported as a floating point number, and so as a wrong type rather than a wrong value.
// An Answer with only remember reports pid, the first missing field in table order. Numbers are
// described in one form, so 7e0 appears as 7.0.
TEST(ParseRequest, FailsWithTheExpectedTexts) {
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      {"\"frame\"", kUnknownFrame},
      {"{\"frame\":null}", kUnknownFrame},
      {"\"Answer\"", "invalid type: unit variant, expected struct variant"},
      {"{\"Frame\":{}}", "invalid type: map, expected unit"},
      {"{\"Frame\":[]}", "invalid type: sequence, expected unit"},
      {"{\"Answer\":[7,true]}", "invalid length 2, expected struct variant Request::Answer with 4 elements"},
      {"{\"Answer\":{\"mine\":true,\"remember\":false}}", "missing field `pid`"},
      {"{\"Answer\":{\"remember\":false}}", "missing field `pid`"},
      {"{\"Answer\":5}", "invalid type: integer `5`, expected struct variant Request::Answer"},
      {"{\"Answer\":null}", "invalid type: null, expected struct variant Request::Answer"},
      {"{\"Presence\":[null]}", "invalid length 1, expected struct variant Request::Presence with 3 elements"},
      {"{\"Presence\":{\"windows\":null}}", "invalid type: null, expected a sequence"},
      {"{\"Verrou\":[null]}", "invalid length 1, expected struct variant Request::Verrou with 2 elements"},
      {"{\"Temoin\":[]}", "invalid length 0, expected struct variant Request::Temoin with 1 element"},
      {"{\"Clip\":{\"clues\":[256],\"writes\":1}}", "invalid value: integer `256`, expected u8"},
      {"{\"Clip\":{\"clues\":[[1]],\"writes\":1}}", "invalid type: sequence, expected u8"},
      {"{\"Clip\":{\"clues\":null,\"writes\":1}}", "invalid type: null, expected a sequence"},
      {"{\"Excepter\":{\"pid\":4294967296}}", "invalid value: integer `4294967296`, expected u32"},
      {"{\"Excepter\":{\"pid\":-1}}", "invalid value: integer `-1`, expected u32"},
      {"{\"Excepter\":{\"pid\":7.0}}", "invalid type: floating point `7.0`, expected u32"},
      {"{\"Excepter\":{\"pid\":7e0}}", "invalid type: floating point `7.0`, expected u32"},
      {"{\"Excepter\":{\"pid\":\"7\"}}", "invalid type: string \"7\", expected u32"},
      {"{\"Excepter\":{\"pid\":null}}", "invalid type: null, expected u32"},
      {"{\"Temoin\":{\"jours\":18446744073709551616}}",
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"{\"Temoin\":{\"jours\":7,\"jours\":8}}", "duplicate field `jours`"},
      {"{\"Verrou\":{\"ancien\":null,\"ancien\":\"x\"}}", "duplicate field `ancien`"},
      {"{\"Answer\":{\"pid\":1,\"mine\":1,\"remember\":false}}", "invalid type: integer `1`, expected a boolean"},
      {"{\"Forget\":{\"key\":true}}", "invalid type: boolean `true`, expected a string"},
      {"{\"Forget\":{\"key\":null}}", "invalid type: null, expected a string"},
      {"5", "invalid type: integer `5`, expected enum Request"},
      {"[\"Frame\"]", "invalid type: sequence, expected enum Request"},
      {"", "EOF while parsing a value"},
      {"  ", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    auto got = parse_request(c.body);
    ASSERT_FALSE(got.has_value()) << c.body;
    EXPECT_EQ(got.error(), c.text) << c.body;
  }
}

TEST(ParseRequest, RefusesBrokenSyntaxAndExtraContent) {
  const std::string bodies[] = {
      "{\"Temoin\":{\"jours\":7}}x",
      "{\"Temoin\":{\"jours\":7}} \"Ping\"",
      "{\"Frame\":null,\"Ping\":null}",
      "{}",
      "{\"Answer\":[7,true,false,null,1]}",
      "{\"Answer\":[7,true,false,]}",
      "{\"Presence\":{\"windows\":[1,]}}",
      "{\"Temoin\":{\"jours\":7,}}",
      "{\"Temoin\":{\"jours\":07}}",
      "{\"Temoin\":{\"jours\":-}}",
      "{\"Temoin\":{\"jours\":1.}}",
      "{\"Temoin\":{\"jours\":7,\"x\":[1,}}}",
      "{\"Temoin\":{\"jours\":7,\"x\":tru}}",
      "{\"Frame\":nul}",
      "{\"Forget\":{\"key\":\"a\tb\"}}",
      "{\"Forget\":{\"key\":\"\xc3\"}}",
      "{\"Forget\":{\"key\":\"\xed\xa0\x80\"}}",
      "{\"Forget\":{\"key\":\"\xc0\xaf\"}}",
      "{\"Forget\":{\"key\":\"\\ud800\"}}",
      "{\"Forget\":{\"key\":\"\\udc00\"}}",
      "{\"Forget\":{\"key\":\"\\x\"}}",
      "{\"Forget\":{\"key\":\"abc",
      "{\"Frame\":null",
      "{\"Frame\" null}",
      "\"Frame",
  };
  for (const auto& body : bodies) EXPECT_FALSE(parse_request(body).has_value()) << body;
}

// Unknown fields are skipped whatever they hold, so the sender decides how deep they nest. A skip
// that called itself once per level would need two million stack frames for the larger array.
TEST(ParseRequest, DeepSkippedValuesDoNotGrowTheStack) {
  for (std::size_t depth : {std::size_t{10'000}, std::size_t{2'000'000}}) {
    const std::string body =
        "{\"Temoin\":{\"jours\":7,\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    auto got = parse_request(body);
    ASSERT_TRUE(got.has_value()) << depth << ": " << got.error();
    EXPECT_EQ(*got, Request(Temoin{7}));
  }
  // The same with 100,000 nested objects, and with jours placed after them: it is found only if
  // the skip stops exactly at the brace that closes x.
  std::string objects = "{\"Temoin\":{\"x\":";
  for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
  objects += "null" + std::string(100'000, '}') + ",\"jours\":3}}";
  // value() throws if the parse failed, which also fails the test.
  EXPECT_EQ(parse_request(objects).value(), Request(Temoin{3}));
  // Here the 10,000 brackets are never closed; the braces that follow must not pass for their
  // ends.
  EXPECT_FALSE(parse_request("{\"Temoin\":{\"jours\":7,\"x\":" + std::string(10'000, '[') + "}}").has_value());
}

TEST(SerializeRequest, WritesCompactTextThatReadsBack) {
  const struct {
    Request request;
    std::string text;
  } cases[] = {
      {Frame{}, "\"Frame\""},
      {Version{}, "\"Version\""},
      {Answer{4242, true, false, std::nullopt},
       "{\"Answer\":{\"pid\":4242,\"mine\":true,\"remember\":false,\"mot_de_passe\":null}}"},
      {Forget{"k\t\xc3\xa9/\x1f"}, "{\"Forget\":{\"key\":\"k\\t\xc3\xa9/\\u001f\"}}"},
      {Excepter{1, "p\"w"}, "{\"Excepter\":{\"pid\":1,\"mot_de_passe\":\"p\\\"w\"}}"},
      {Verrou{}, "{\"Verrou\":{\"ancien\":null,\"nouveau\":null}}"},
      {ResponseSetting{true, true}, "{\"ResponseSetting\":{\"armed\":true,\"enforce\":true}}"},
      {Temoin{0}, "{\"Temoin\":{\"jours\":0}}"},
      {Pieges{true}, "{\"Pieges\":{\"actifs\":true}}"},
      {Restore{}, "\"Restore\""},
      {DistressCombo{6, 76}, "{\"DistressCombo\":{\"modifiers\":6,\"vk\":76}}"},
      {Distress{}, "\"Distress\""},
      {Clip{{0, 1}, 5120, 1}, "{\"Clip\":{\"clues\":[0,1],\"owner\":5120,\"writes\":1}}"},
      {Presence{1200, 5120, {5120, 880}},
       "{\"Presence\":{\"idle_ms\":1200,\"foreground\":5120,\"windows\":[5120,880]}}"},
      {Presence{}, "{\"Presence\":{\"idle_ms\":null,\"foreground\":null,\"windows\":[]}}"},
      {Arret{}, "\"Arret\""},
      {Ping{}, "\"Ping\""},
  };
  // One mark per variant, set by index. The table has 17 rows for 16 variants, as Presence appears
  // both filled and empty, so counting rows would not show that one is missing.
  std::vector<bool> seen(kRequestVariantNames.size());
  for (const auto& c : cases) {
    EXPECT_EQ(serialize_request(c.request), c.text);
    auto back = parse_request(c.text);
    ASSERT_TRUE(back.has_value()) << c.text << " -> " << back.error();
    EXPECT_EQ(*back, c.request) << c.text;
    seen[c.request.index()] = true;
    // The name at an index must lead back to that same index, which also rules out a name listed
    // twice.
    EXPECT_EQ(request_variant_from_name(kRequestVariantNames[c.request.index()]), c.request.index());
  }
  // A new variant makes this number wrong until it is raised, and it then needs a row of its own
  // above.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 16) << "every variant round-trips";
}

}  // namespace
}  // namespace quorv::canal
