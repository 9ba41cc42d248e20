#pragma once
// One new place from which a program can start again without the user: a
// service, a scheduled task, a Run value or a WMI consumer.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorv::organs {

struct PersistenceAnchor {
  std::string label;           // service name, task name or path, WMI consumer, or Run value
  std::uint64_t record = 0;    // the event's record number; 0 for an anchor from no event
  std::uint8_t autostart = 0;  // 1 when it starts by itself
  std::uint8_t account = 2;    // 0 a system account, 1 another account, 2 not known
  std::uint8_t source = 0;     // 0 service, 1 scheduled task, 2 Run value, 3 WMI consumer
  friend bool operator==(const PersistenceAnchor&, const PersistenceAnchor&) = default;
};

// "group : label" when the group is not empty; the entry unchanged otherwise.
PersistenceAnchor prefix_label(std::string_view group, PersistenceAnchor entry);

}  // namespace quorv::organs
