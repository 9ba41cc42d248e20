#include "organs/device_use.hpp"

#include <array>

namespace quorv::organs {

std::string_view device_use_key(DeviceUseKind kind) {
  static constexpr std::array<std::string_view, 3> kKeys = {"device.webcam", "device.microphone", "device.screen"};
  const auto index = static_cast<std::size_t>(kind);
  return index < kKeys.size() ? kKeys[index] : std::string_view();
}

std::vector<DeviceUseItem> devices_in_use_list(const DeviceUseSet& devices) {
  std::vector<DeviceUseItem> items;
  items.reserve(devices.size());
  for (const DeviceUse& device : devices) items.push_back({device_use_key(device.kind), device.program});
  return items;
}

}  // namespace quorv::organs
