#pragma once
// Which devices of one class the system has enumerated, and what is new in a
// reading of the devices in use. Pure readers: the previous readings belong to
// the sections that compare them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organs/device_use.hpp"

namespace quorv::organs {

inline constexpr std::string_view kHidDevicesKey = "SYSTEM\\CurrentControlSet\\Enum\\HID";
inline constexpr std::string_view kUsbStorageKey = "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR";
inline constexpr std::size_t kMostEnumeratedDevices = 2001;

// The subkey names of a key below HKEY_LOCAL_MACHINE, in enumeration order,
// empty names left out; at most the first 2001 are read. A key that cannot be
// read gives an empty list, one that fails halfway what was read until then.
std::vector<std::string> list_enum_devices(std::string_view path);

// Steps through the entries of `current` that `previous` lacks; both sets
// must outlive the walk.
class NewEntryWalk {
 public:
  NewEntryWalk(const DeviceUseSet& current, const DeviceUseSet& previous)
      : at_(current.begin()), end_(current.end()), previous_(previous) {}
  friend std::optional<DeviceUse> next_new_entry(NewEntryWalk& walk);

 private:
  DeviceUseSet::const_iterator at_;
  DeviceUseSet::const_iterator end_;
  const DeviceUseSet& previous_;
};

std::optional<DeviceUse> next_new_entry(NewEntryWalk& walk);

}  // namespace quorv::organs
