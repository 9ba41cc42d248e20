/*
 * Pins the canonical text of entries, their hashes, the number format and the timestamp text. Five
 * entries built in code are compared with stored lines and hashes, so a change in the written
 * bytes shows up even if writer and hash still agree with each other. Further tests take single
 * entries from the same set and alter them, to show which members are left out when empty and that
 * a change to a member reaches the hash.
 */
#include "journal/entree_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "journal/json_out.hpp"
#include "journal/test_support.hpp"
#include "journal/timestamp.hpp"

namespace quorv::journal {
namespace {

using testing::lines_of;
using testing::read_bytes;
using testing::testdata;

// The entries of testdata/golden.jsonl, each chained to the one before.
std::vector<Entree> golden_entries() {
  std::vector<std::string> hashes = lines_of(read_bytes(testdata("golden_hashes.txt")));
  hashes.resize(5);  // a missing fixture then fails the comparisons instead of the program
  // Builds the part that differs between entries; the session is the same for all five, and trace
  // and prev are filled in afterwards.
  const auto entry = [](std::string at, std::uint64_t ms, std::uint64_t tick, std::string verdict, std::string organ,
                        std::string key, std::string value, float magnitude, std::string priority) {
    return Entree{.at = std::move(at),
                  .ms = ms,
                  .session = "1767322990000",
                  .tick = tick,
                  .verdict = std::move(verdict),
                  .organ = std::move(organ),
                  .key = std::move(key),
                  .value = std::move(value),
                  .magnitude = magnitude,
                  .priority = std::move(priority)};
  };
  // The values aim at the edges of the writer: quotes, backslashes, controls with and without a
  // short escape, multi-byte UTF-8, and magnitudes that need an exponent, down to the lowest
  // finite float.
  std::vector<Entree> entries = {
      entry("2026-01-02T03:04:05.006Z", 1767323045006, 0, "normal", "substrat", "event.journal_ready", "", 0.2f,
            "pour_memoire"),
      entry("2026-01-02T03:04:06.500Z", 1767323046500, 90, "suspect", "processus", "event.file_burst",
            "say \"hi\" \\ back\nslash\x01\x1f\t\b\f\r \xC3\xA9/\x7F \xE6\x97\xA5\xE6\x9C\xAC", 0.1f, "a_regarder"),
      entry("2026-01-02T03:04:07.000Z", 1767323047000, 120, "notice", "reseau", "event.flow", "x", 1.5e13f, ""),
      entry("2026-01-02T03:04:08.000Z", 1767323048000, 180, "normal", "substrat", "event.tiny", "", 1e-7f,
            "pour_memoire"),
      entry("2026-01-02T03:04:09.000Z", 1767323049000, 240, "normal", "substrat", "event.big", "",
            -std::numeric_limits<float>::max(), "pour_memoire"),
  };
  // The three steps cover node 0, the largest 32-bit node and no node at all, so zero cannot be
  // mistaken for absent.
  entries[1].trace = {Etape{"fichiers", "observe", "trace.burst", "240 fichiers", 0u},
                      Etape{"processus", "deduit", "trace.\"cle\"", "", 4294967295u},
                      Etape{"maillage", "observe", "trace.plain", "sans n\xC5\x93ud", std::nullopt}};
  // Each link is the stored hash of the entry before, not one computed here; the first entry keeps
  // an empty prev.
  for (std::size_t i = 1; i < entries.size(); ++i) entries[i].prev = hashes[i - 1];
  return entries;
}

TEST(EntreeFormat, GoldenLinesAndHashes) {
  const std::vector<std::string> lines = lines_of(read_bytes(testdata("golden.jsonl")));
  const std::vector<std::string> hashes = lines_of(read_bytes(testdata("golden_hashes.txt")));
  const std::vector<Entree> entries = golden_entries();
  // Fatal on purpose: the loop below indexes lines by the position of the entry.
  ASSERT_EQ(lines.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(serialize_entree(entries[i]), lines[i]);
    EXPECT_EQ(entree_hash(entries[i]), hashes[i]);
  }
}

// Takes a float so that the float overload is used; passing the value through double would print
// digits that a float does not need.
std::string float_text(float value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

std::string double_text(double value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

TEST(EntreeFormat, FloatText) {
  // Whole values keep ".0" and negative zero its sign. Plain notation still holds at 1e12 and
  // 0.000001, while 1e13 and 1e-7 take an exponent, and values that are not finite become null.
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {0.2f, "0.2"},
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {250.0f, "250.0"},
      {100.0f, "100.0"},
      {12.5f, "12.5"},
      {-12.5f, "-12.5"},
      {0.5f, "0.5"},
      {0.000001f, "0.000001"},
      {0.000123f, "0.000123"},
      {1e-7f, "1e-7"},
      {2.5e-7f, "2.5e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {1.5e13f, "1.5e+13"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(EntreeFormat, DoubleText) {
  // A double keeps its own shortest digits: 0.1 stays "0.1", and the smallest subnormal is written
  // 5e-324.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {0.3, "0.3"},
      {1.0, "1.0"},
      {123456789012.5, "123456789012.5"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-0.0, "-0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(double_text(c.value), c.text) << c.text;
}

TEST(EntreeFormat, EmptyOptionalMembersAreLeftOut) {
  // This entry has a priority, so clearing it matters; its trace is already empty.
  Entree e = golden_entries()[0];
  e.priority.clear();
  e.trace.clear();
  const std::string text = serialize_entree(e);
  EXPECT_EQ(text.find("priority"), std::string::npos);
  EXPECT_EQ(text.find("trace"), std::string::npos);
  // An empty prev is still written and closes the object.
  EXPECT_TRUE(text.ends_with(",\"prev\":\"\"}"));
}

TEST(EntreeFormat, EveryMemberCountsInTheHash) {
  // The second entry is the base because it has a priority, a trace and a link, so those members
  // can be changed too.
  const Entree base = golden_entries()[1];
  const std::string base_hash = entree_hash(base);
  // Each function alters one thing in a fresh copy of the base. The magnitude moves from 0.1 to
  // 0.1000001, a difference that a float still holds, and the trace changes reach into single
  // steps.
  const std::vector<void (*)(Entree&)> changes = {
      [](Entree& e) { e.at[0] = '3'; },
      [](Entree& e) { ++e.ms; },
      [](Entree& e) { e.session += "0"; },
      [](Entree& e) { ++e.tick; },
      [](Entree& e) { e.verdict = "notice"; },
      [](Entree& e) { e.organ = "reseau"; },
      [](Entree& e) { e.key += "x"; },
      [](Entree& e) { e.value.pop_back(); },
      [](Entree& e) { e.magnitude = 0.1000001f; },
      [](Entree& e) { e.priority.clear(); },
      [](Entree& e) { e.trace[0].node = 1; },
      [](Entree& e) { e.trace[2].evidence = "deduit"; },
      [](Entree& e) { e.prev.back() = 'f'; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Entree changed = base;
    changes[i](changed);
    const std::string hash = entree_hash(changed);
    EXPECT_NE(hash, base_hash) << "change " << i;
    EXPECT_EQ(hash.size(), 32u);
    // No character outside the lower-case hexadecimal digits may appear.
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(EntreeTimestamp, AtText) {
  // The same pair of at and ms as in the first golden entry.
  EXPECT_EQ(at_text(1767323045006), "2026-01-02T03:04:05.006Z");
  EXPECT_EQ(at_text(0), "1970-01-01T00:00:00.000Z");
  // The last millisecond of a leap day, where a wrong leap rule or a rounded fraction would show.
  EXPECT_EQ(at_text(1709251199999), "2024-02-29T23:59:59.999Z");
  EXPECT_EQ(at_text(4102444800000), "2100-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace quorv::journal
