/*
 * Checks the event-XML readers on a rendered service event and on short texts made for one case
 * each: missing tags, blank values, uneven quotes, numbers at their limits and very deep nesting.
 */
#include "organs/event_xml.hpp"

#include <gtest/gtest.h>

namespace quorv::organs {
namespace {

// A service installation as the event log renders it, namespaces and all.
constexpr std::string_view kServiceEvent =
    "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System>"
    "<Provider Name='Service Control Manager'/><EventID Qualifiers='16384'> 7045 </EventID>"
    "<EventRecordID>9021</EventRecordID></System><EventData>"
    "<Data Name='ServiceName'>Updater</Data><Data Name=\"ImagePath\">C:\\u.exe</Data>"
    "<Data Name='AccountName'>  </Data><Data Name='StartType'></Data></EventData></Event>";

TEST(EventXml, ElementText) {
  // The tag carries an attribute and the number has blanks around it, so this needs both the
  // open-ended tag search and the trimming.
  EXPECT_EQ(xml_element_text(kServiceEvent, "EventID"), "7045");
  EXPECT_EQ(xml_element_text(kServiceEvent, "EventRecordID"), "9021");
  // A blank element gives an empty string, which stays distinct from the nullopt of a missing or
  // unclosed one.
  EXPECT_EQ(xml_element_text("<EventRecordID>  </EventRecordID>", "EventRecordID"), "");
  // Opened, never closed; no end to the opening tag; no element at all.
  EXPECT_EQ(xml_element_text("<System><EventRecordID>9021</System>", "EventRecordID"), std::nullopt);
  EXPECT_EQ(xml_element_text("<EventRecordID", "EventRecordID"), std::nullopt);
  EXPECT_EQ(xml_element_text(kServiceEvent, "Channel"), std::nullopt);
}

TEST(EventXml, DataValueInEitherQuotesAndBlankIsAbsent) {
  EXPECT_EQ(xml_data_value(kServiceEvent, "ServiceName"), "Updater");
  EXPECT_EQ(xml_data_value(kServiceEvent, "ImagePath"), "C:\\u.exe");
  // One value holds two blanks and the next nothing at all. Unlike element text, both count as
  // absent.
  EXPECT_EQ(xml_data_value(kServiceEvent, "AccountName"), std::nullopt);
  EXPECT_EQ(xml_data_value(kServiceEvent, "StartType"), std::nullopt);
  // Only the beginning of "ServiceName", so it must not match.
  EXPECT_EQ(xml_data_value(kServiceEvent, "Service"), std::nullopt);
  // A blank single-quoted value gives way to a double-quoted one.
  EXPECT_EQ(xml_data_value("<Data Name='A'> </Data><Data Name=\"A\">x</Data>", "A"), "x");
  // Without a closing tag the value has no known end, and none is given.
  EXPECT_EQ(xml_data_value("<Data Name='A'>unclosed", "A"), std::nullopt);
}

TEST(EventXml, SplitKeyValue) {
  using Pair = std::pair<std::string, std::string>;
  // The outer blanks go first, then both leading quotes and the single trailing one.
  EXPECT_EQ(split_key_value("  CommandLineEventConsumer = \"\"Evil\" "), (Pair{"CommandLineEventConsumer", "Evil"}));
  // Without "=" the quotes stay, because only a value is stripped of them.
  EXPECT_EQ(split_key_value(" \"Evil\" "), (Pair{"", "\"Evil\""}));
  EXPECT_EQ(split_key_value("a=b=c"), (Pair{"a", "b=c"}));
  // Both sides are empty, which is a valid pair and not a failure.
  EXPECT_EQ(split_key_value("="), (Pair{"", ""}));
}

TEST(EventXml, EventNumbers) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> number;
  };
  // The last two cases lie on either side of the 64-bit limit. The case with a leading blank shows
  // that the parser does not trim: its caller has to.
  for (const Case& c :
       {Case{"12", 12}, Case{"+12", 12}, Case{"-12", {}}, Case{"12a", {}}, Case{"", {}}, Case{"+", {}}, Case{"++1", {}},
        Case{" 1", {}}, Case{"18446744073709551615", UINT64_MAX}, Case{"18446744073709551616", {}}})
    EXPECT_EQ(parse_event_number(c.text), c.number) << c.text;
  // The largest 32-bit value is taken, and one more is refused instead of wrapping.
  EXPECT_EQ(parse_event_id("4294967295"), UINT32_MAX);
  EXPECT_EQ(parse_event_id("4294967296"), std::nullopt);
}

// Fields are found by searching the text, not by building its tree: how deep
// a program nests its event data changes nothing.
TEST(EventXml, DeeplyNestedEventDataIsReadWithoutDescending) {
  // Both depths must give the same answers. A reader making one call per level would need half a
  // million nested calls for the second.
  for (const std::size_t depth : {200u, 500'000u}) {
    std::string xml = "<Event><System><EventID>7045</EventID></System><EventData>";
    for (std::size_t i = 0; i < depth; ++i) xml += "<a>";
    // The service name lies inside the nesting and the event number before it, so the search is
    // tried on both sides.
    xml += "<Data Name='ServiceName'>svc</Data>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</a>";
    xml += "</EventData></Event>";
    EXPECT_EQ(xml_element_text(xml, "EventID"), "7045") << depth;
    EXPECT_EQ(xml_data_value(xml, "ServiceName"), "svc") << depth;
  }
}

}  // namespace
}  // namespace quorv::organs
