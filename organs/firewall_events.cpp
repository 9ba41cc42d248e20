/*
 * Turns rendered XML records of the firewall's event log into FirewallEvent values. The parser
 * demands a record number and a known change identifier, and fills gaps in the other fields with
 * defaults. The reader walks the log from the newest record, hands each one to the parser, stops
 * at the first record already seen, and reverses what it gathered so that callers get it oldest
 * first.
 */
#include "organs/firewall_events.hpp"

#include <algorithm>
#include <optional>

#include "organs/event_xml.hpp"

namespace quorv::organs {
namespace {

std::optional<FirewallChange> change_of(std::uint32_t event_id) {
  switch (event_id) {
    case 2004:
    case 2071:
    case 2097: return FirewallChange::added;
    case 2005:
    case 2073:
    case 2099: return FirewallChange::modified;
    case 2006:
    case 2052: return FirewallChange::deleted;
    default: return std::nullopt;
  }
}

// The firewall's action values: 1 allow-bypass, 2 block, 3 allow. Only a
// block rule is known to open nothing; an action that is missing or not one of
// these is taken as opening, so that no opening goes unseen.
bool lets_traffic_through(const std::optional<std::string>& action) { return action != "2"; }

// An absent Direction is equal to neither text and so becomes other.
FirewallDirection direction_of(const std::optional<std::string>& text) {
  if (text == "1") return FirewallDirection::inbound;
  if (text == "2") return FirewallDirection::outbound;
  return FirewallDirection::other;
}

// Either separator counts: C:\Tools\app.exe and C:/Tools/app.exe both give app.exe, and a text
// without a separator comes back whole.
std::string file_name(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

}  // namespace

std::optional<FirewallEvent> firewall_event_from_xml(std::string_view xml) {
  const std::optional<std::uint64_t> record = parse_event_number(xml_element_text(xml, "EventRecordID").value_or(""));
  const std::optional<std::uint32_t> id = parse_event_id(xml_element_text(xml, "EventID").value_or(""));
  if (!record || !id) return std::nullopt;
  const std::optional<FirewallChange> change = change_of(*id);
  if (!change) return std::nullopt;
  FirewallEvent event;
  event.record_id = *record;
  event.change = *change;
  event.rule_name = xml_data_value(xml, "RuleName").value_or("");
  event.modifying_application = xml_data_value(xml, "ModifyingApplication").value_or("");
  event.modifying_program = file_name(event.modifying_application);
  event.direction = direction_of(xml_data_value(xml, "Direction"));
  event.action_flag = lets_traffic_through(xml_data_value(xml, "Action"));
  return event;
}

std::vector<FirewallEvent> read_firewall_events(EventLogQuery& log, std::uint64_t last_seen) {
  std::vector<FirewallEvent> events;
  walk_newest_events(log, kFirewallChannel, kFirewallFilter, [&](std::string_view xml) {
    std::optional<FirewallEvent> event = firewall_event_from_xml(xml);
    // Passed over rather than stopped at: such a record yields no number to compare with
    // last_seen, and older unseen ones may still follow.
    if (!event) return EventVisit::skipped;
    if (event->record_id <= last_seen) return EventVisit::stop;  // this one and every older one were seen
    events.push_back(std::move(*event));
    return EventVisit::kept;
  });
  std::ranges::reverse(events);
  return events;
}

}  // namespace quorv::organs
