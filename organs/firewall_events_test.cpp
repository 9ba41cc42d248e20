#include "organs/firewall_events.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "organs/fake_event_log.hpp"

namespace quorv::organs {
namespace {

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
  EXPECT_EQ(*event, (FirewallEvent{.rule_name = "Remote Helper",
                                   .modifying_program = "rh.exe",
                                   .modifying_application = "C:\\Users\\ana\\AppData\\Local\\Temp\\rh.exe",
                                   .record_id = 12,
                                   .action_flag = true,
                                   .change = FirewallChange::added,
                                   .direction = FirewallDirection::inbound}));
}

TEST(FirewallEvents, FieldsOfOneEvent) {
  struct Case {
    std::string xml;
    std::optional<std::uint64_t> record;
    FirewallChange change = FirewallChange::added;
    FirewallDirection direction = FirewallDirection::other;
    std::string program;
  };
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
  EXPECT_FALSE(firewall_event_from_xml(change_xml("1", "2004") + "<Data Name=\"Action\">1</Data>")->action_flag);
  EXPECT_TRUE(firewall_event_from_xml(change_xml("1", "2004") + "<Data Name='Action'>1x</Data>")->action_flag);
}

class ReadFirewallEvents : public ::testing::Test {
 protected:
  // Record numbers from `newest` down, one event each.
  void log_changes(std::uint64_t newest, std::uint64_t count) {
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
  EXPECT_EQ(records(read_firewall_events(log, 26)), (std::vector<std::uint64_t>{27, 30}));
  EXPECT_TRUE(read_firewall_events(log, 30).empty());
  EXPECT_EQ(read_firewall_events(log, 0).size(), 28u);
}

TEST_F(ReadFirewallEvents, AnUnreadableLogGivesNothing) { EXPECT_TRUE(read_firewall_events(log, 0).empty()); }

}  // namespace
}  // namespace quorv::organs
