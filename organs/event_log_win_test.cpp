#include <gtest/gtest.h>

#include "organs/event_log.hpp"
#include "organs/event_xml.hpp"

namespace quorv::organs {
namespace {

TEST(SystemEventLog, AChannelThatDoesNotExistDoesNotOpen) {
  EXPECT_EQ(system_event_log()->open("Quorvane-Tests/Absent", "*"), nullptr);
}

// Wine opens no query at all; Windows gives the System log's newest events,
// each with its record number.
TEST(SystemEventLog, WalkingTheSystemLogReadsRecordsOrNothing) {
  std::size_t visited = 0;
  walk_newest_events(*system_event_log(), "System", "*", [&](std::string_view xml) {
    ++visited;
    EXPECT_TRUE(parse_event_number(xml_element_text(xml, "EventRecordID").value_or(""))) << xml;
    return visited < 3 ? EventVisit::kept : EventVisit::stop;
  });
  EXPECT_LE(visited, 3u);
}

}  // namespace
}  // namespace quorv::organs
