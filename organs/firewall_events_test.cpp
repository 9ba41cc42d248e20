/*
 * Checks the parsing of firewall records and the walk through the log. Recorded XML files pin down
 * whole events, while change_xml builds small records whose fields the tests vary. It writes no
 * Action, so its events count as letting traffic through unless a test appends one. The walk runs
 * against a FakeEventLog whose channel is filled newest first, the order the reader relies on for
 * its early stop.
 */
#include "organs/firewall_events.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "organs/fake_event_log.hpp"

namespace quorv::organs {
namespace {

// A file that cannot be opened yields empty text, from which no event is parsed, so the calling
// test ends at its ASSERT_TRUE. Binary mode keeps the recorded bytes as they are, line ends
// included.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QUORV_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string change_xml(std::string_view record, std::string_view id, std::string_view rule = "Rule",
                       std::string_view application = "C:\\Tools\\app.exe", std::string_view direction = "2") {
  return "<Event><System><EventID>" + std::string(id) + "</EventID><EventRecordID>" + std::string(record) +
         "</EventRecordID></System><EventData><Data Name='RuleName'>" + std::string(rule) +
         "</Data><Data Name='Direction'>" + std::string(direction) + "</Data><Data Name='ModifyingApplication'>" +
         std::string(application) + "</Data></EventData></Event>";
}

TEST(FirewallEvents, RecordedAdditionOfAnInboundRule) {
  const std::optional<FirewallEvent> event = firewall_event_from_xml(fixture("firewall_2004.xml"));
  ASSERT_TRUE(event);
  // The whole struct is compared, so a field added to FirewallEvent takes part here with its
  // default until a value is given.
  EXPECT_EQ(*event, (FirewallEvent{.rule_name = "Remote Helper",
                                   .modifying_program = "rh.exe",
                                   .modifying_application = "C:\\Users\\ana\\AppData\\Local\\Temp\\rh.exe",
                                   .record_id = 12,
                                   .action_flag = true,
                                   .change = FirewallChange::added,
                                   .direction = FirewallDirection::inbound}));
}

// Windows 11 writes a rule's addition and its change with events of their own.
TEST(FirewallEvents, RecordedWindows11AdditionAndChangeToBlock) {
  const std::optional<FirewallEvent> added = firewall_event_from_xml(fixture("firewall_2071.xml"));
  ASSERT_TRUE(added);
  EXPECT_EQ(*added,
            (FirewallEvent{.rule_name = "SyncBridge relay",
                           .modifying_program = "syncbridge.exe",
                           .modifying_application = "C:\\Users\\lea\\AppData\\Roaming\\SyncBridge\\syncbridge.exe",
                           .record_id = 5381,
                           .action_flag = true,
                           .change = FirewallChange::added,
                           .direction = FirewallDirection::inbound}));
  const std::optional<FirewallEvent> blocked = firewall_event_from_xml(fixture("firewall_2073.xml"));
  ASSERT_TRUE(blocked);
  EXPECT_EQ(*blocked, (FirewallEvent{.rule_name = "SyncBridge relay",
                                     .modifying_program = "netsh.exe",
                                     .modifying_application = "C:\\Windows\\System32\\netsh.exe",
                                     .record_id = 5382,
                                     .action_flag = false,
                                     .change = FirewallChange::modified,
                                     .direction = FirewallDirection::inbound}));
}

TEST(FirewallEvents, EveryRuleChangeReadIsAskedOfTheLog) {
  // These identifiers repeat the cases of change_of by hand; a new case there needs its entry here
  // to be checked against the filter.
  for (const char* id : {"2004", "2005", "2006", "2052", "2071", "2073", "2097", "2099"}) {
    EXPECT_TRUE(firewall_event_from_xml(change_xml("1", id))) << id;
    const std::string asked = "EventID=" + std::string(id);
    const std::size_t at = kFirewallFilter.find(asked);
    ASSERT_NE(at, std::string_view::npos) << id;
    // The next character must not be a digit, or a longer number that starts with the same digits
    // would pass for this one. The filter ends in brackets, so the index stays inside it.
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(kFirewallFilter[at + asked.size()]))) << id;
  }
}

// 1 allow-bypass, 2 block, 3 allow: a block rule opens nothing.
TEST(FirewallEvents, OnlyABlockActionOpensNothing) {
  struct Case {
    std::string_view data;
    bool opens;
  };
  // The Action element is appended after the closing Event tag, and the lookup is expected to find
  // it there too. The parser compares with the exact text 2, so the padded case holds only if the
  // lookup strips the spaces; 2x is not equal to 2 and counts as opening.
  const Case cases[] = {{"<Data Name='Action'>1</Data>", true},  {"<Data Name=\"Action\">2</Data>", false},
                        {"<Data Name='Action'>3</Data>", true},  {"<Data Name='Action'> 2 </Data>", false},
                        {"<Data Name='Action'>2x</Data>", true}, {"", true}};
  for (const Case& c : cases)
    EXPECT_EQ(firewall_event_from_xml(change_xml("1", "2071") + std::string(c.data))->action_flag, c.opens) << c.data;
}

TEST(FirewallEvents, FieldsOfOneEvent) {
  struct Case {
    std::string xml;
    std::optional<std::uint64_t> record;
    FirewallChange change = FirewallChange::added;
    FirewallDirection direction = FirewallDirection::other;
    std::string program;
  };
  // The first four give no event: two malformed record numbers, a number that is no rule change,
  // and an identifier that is not a number. The others include both path separators, a bare file
  // name, an empty application, and a Direction that is neither 1 nor 2.
  const Case cases[] = {
      {change_xml("-12", "2004"), std::nullopt},
      {change_xml("12a", "2004"), std::nullopt},
      {change_xml("12", "4624"), std::nullopt},
      {change_xml("12", "x"), std::nullopt},
      {change_xml("12", "2097", "R", "C:/Tools/fw.exe", "2"), 12, FirewallChange::added, FirewallDirection::outbound,
       "fw.exe"},
      {change_xml("13", "2099", "R", "fw.exe", "In"), 13, FirewallChange::modified, FirewallDirection::other, "fw.exe"},
      {change_xml("14", "2005", "R", "", "1"), 14, FirewallChange::modified, FirewallDirection::inbound, ""},
      {change_xml("15", "2006"), 15, FirewallChange::deleted, FirewallDirection::outbound, "app.exe"},
      {change_xml("16", "2052"), 16, FirewallChange::deleted, FirewallDirection::outbound, "app.exe"},
      {change_xml("17", "2071", "R", "C:\\Tools\\fw.exe", "1"), 17, FirewallChange::added, FirewallDirection::inbound,
       "fw.exe"},
      {change_xml("18", "2073"), 18, FirewallChange::modified, FirewallDirection::outbound, "app.exe"},
  };
  for (const Case& c : cases) {
    const std::optional<FirewallEvent> event = firewall_event_from_xml(c.xml);
    ASSERT_EQ(event.has_value(), c.record.has_value()) << c.xml;
    if (!event) continue;
    EXPECT_EQ(event->record_id, *c.record);
    EXPECT_EQ(event->change, c.change) << c.xml;
    EXPECT_EQ(event->direction, c.direction) << c.xml;
    EXPECT_EQ(event->modifying_program, c.program) << c.xml;
    EXPECT_TRUE(event->action_flag);
  }
}

class ReadFirewallEvents : public ::testing::Test {
 protected:
  // Record numbers from `newest` down, one event each.
  void log_changes(std::uint64_t newest, std::uint64_t count) {
    // Indexing creates the channel in the fake, so a test that never calls this leaves the log
    // without it. The count must not exceed newest, or the unsigned difference below wraps and
    // nothing is added.
    auto& events = log.channels[std::string(kFirewallChannel)];
    for (std::uint64_t n = newest; n > newest - count; --n) events.push_back(change_xml(std::to_string(n), "2004"));
  }
  static std::vector<std::uint64_t> records(const std::vector<FirewallEvent>& events) {
    std::vector<std::uint64_t> ids;
    for (const FirewallEvent& e : events) ids.push_back(e.record_id);
    return ids;
  }
  FakeEventLog log;
};

TEST_F(ReadFirewallEvents, TheNewest64OfEightyNewOnesOldestFirst) {
  log_changes(200, 100);
  // Records 200 down to 101 are logged, and the 80 from 121 up are newer than 120. The read limit
  // keeps the newest 64, the oldest of which is 200 - 64 + 1 = 137.
  const std::vector<FirewallEvent> events = read_firewall_events(log, 120);
  ASSERT_EQ(events.size(), 64u);
  EXPECT_EQ(events.front().record_id, 137u);
  EXPECT_EQ(events.back().record_id, 200u);
  EXPECT_TRUE(std::ranges::is_sorted(records(events)));
  EXPECT_EQ(log.opened, (std::vector<std::string>{std::string(kFirewallChannel) + "|" + std::string(kFirewallFilter)}));
}

TEST_F(ReadFirewallEvents, StopsAtTheLastSeenRecordAndSkipsWhatItCannotRead) {
  log_changes(30, 30);
  auto& events = log.channels[std::string(kFirewallChannel)];
  events[1] = change_xml("-29", "2004");  // malformed: passed over
  events[2] = std::nullopt;               // not rendered: passed over
  // Records 29 and 28 are skipped and 26 ends the walk, which leaves 30 and 27. With 30 as the
  // last seen, the first record already stops it; with 0 the whole log is walked and 30 - 2 = 28
  // events remain.
  EXPECT_EQ(records(read_firewall_events(log, 26)), (std::vector<std::uint64_t>{27, 30}));
  EXPECT_TRUE(read_firewall_events(log, 30).empty());
  EXPECT_EQ(read_firewall_events(log, 0).size(), 28u);
}

// The fake has no channel here, and the outcome is an empty list rather than an error.
TEST_F(ReadFirewallEvents, AnUnreadableLogGivesNothing) { EXPECT_TRUE(read_firewall_events(log, 0).empty()); }

}  // namespace
}  // namespace quorv::organs
