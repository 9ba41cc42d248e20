#pragma once
// The firewall's change log: rules added, modified or deleted, and by which
// program, read newest first back to the last record already seen.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "organs/event_log.hpp"

namespace quorv::organs {

inline constexpr std::string_view kFirewallChannel =
    "Microsoft-Windows-Windows Firewall With Advanced Security/Firewall";
// Windows 11 writes 2071 (added) and 2073 (modified) beside 2097 and 2052;
// earlier systems write 2004, 2005 and 2006.
inline constexpr std::string_view kFirewallFilter =
    "*[System[(EventID=2097 or EventID=2099 or EventID=2052 or EventID=2071 or EventID=2073 or EventID=2004 or "
    "EventID=2005 or EventID=2006)]]";

enum class FirewallChange : std::uint8_t { added = 0, modified = 1, deleted = 2 };
enum class FirewallDirection : std::uint8_t { inbound = 0, outbound = 1, other = 2 };

struct FirewallEvent {
  std::string rule_name;
  std::string modifying_program;      // the application's file name
  std::string modifying_application;  // as the log gives it
  std::uint64_t record_id = 0;
  bool action_flag = true;  // the rule lets traffic through: false only for an Action of "2" (block)
  FirewallChange change = FirewallChange::added;
  FirewallDirection direction = FirewallDirection::other;
  friend bool operator==(const FirewallEvent&, const FirewallEvent&) = default;
};

// One rendered change event; none when its record number or identifier is
// missing or malformed, or the identifier is not a rule change.
std::optional<FirewallEvent> firewall_event_from_xml(std::string_view xml);

// The change events newer than `last_seen`, oldest first; with 0 the newest
// ones back to the read limit. Nothing when the log cannot be read.
std::vector<FirewallEvent> read_firewall_events(EventLogQuery& log, std::uint64_t last_seen);

}  // namespace quorv::organs
