#pragma once
// A new place from which a program can start again without the user.
#include <cstdint>
#include <string>

namespace quorv::organs {

enum class AnchorSource : std::uint8_t { service = 0, task = 1, run_value = 2, wmi = 3 };
enum class AnchorAccount : std::uint8_t { system = 0, other = 1, unknown = 2 };

struct PersistenceAnchor {
  std::string label;         // service name, task path, WMI consumer or Run value
  std::uint64_t record = 0;  // the event's record number; 0 when no event gave it
  std::uint8_t autostart = 0;
  AnchorAccount account = AnchorAccount::unknown;
  AnchorSource source = AnchorSource::service;
  friend bool operator==(const PersistenceAnchor&, const PersistenceAnchor&) = default;
};

}  // namespace quorv::organs
