#pragma once
// Programs seen using the camera, the microphone or screen capture, and the
// list the snapshot and the emergency report show of them.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::organs {

enum class DeviceUseKind : std::uint8_t { webcam = 0, microphone = 1, screen = 2 };

// The catalogue key of a device kind: "device.webcam", "device.microphone", "device.screen".
std::string_view device_use_key(DeviceUseKind kind);

struct DeviceUse {
  std::string program;
  DeviceUseKind kind = DeviceUseKind::webcam;
  friend auto operator<=>(const DeviceUse&, const DeviceUse&) = default;
};

// Each pair once.
using DeviceUseSet = std::set<DeviceUse>;

struct DeviceUseItem {
  std::string_view kind;  // the catalogue key
  std::string program;
  friend bool operator==(const DeviceUseItem&, const DeviceUseItem&) = default;
};

// One item per element, in the set's own order.
std::vector<DeviceUseItem> devices_in_use_list(const DeviceUseSet& devices);

}  // namespace quorv::organs
