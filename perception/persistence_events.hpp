#pragma once
// The event-log half of the persistence check: new services, registered tasks
// and bound WMI consumers, read from their channels newest first down to the
// last record already taken.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "organs/event_log.hpp"
#include "organs/persistence_anchor.hpp"

namespace quorv::substrate {

struct PersistenceChannel {
  std::string_view path;
  std::string_view filter;
};

// System (a service installed), TaskScheduler (a task registered),
// WMI-Activity (a permanent event consumer bound).
inline constexpr std::array<PersistenceChannel, 3> PERSISTENCE_CHANNELS = {{
    {"System", "*[System[(EventID=7045)]]"},
    {"Microsoft-Windows-TaskScheduler/Operational", "*[System[(EventID=106)]]"},
    {"Microsoft-Windows-WMI-Activity/Operational", "*[System[(EventID=5861)]]"},
}};

// The anchor an event announces, with its record number; none for another
// event id or a missing record number, id or name.
std::optional<organs::PersistenceAnchor> anchor_from_event(std::string_view xml);

// The channel's anchors above `threshold`, oldest first: at most 65, and
// reading stops at the first anchor at or below the threshold.
std::vector<organs::PersistenceAnchor> channel_anchors(organs::EventLogQuery& log, const PersistenceChannel& channel,
                                                       std::uint64_t threshold);

}  // namespace quorv::substrate
