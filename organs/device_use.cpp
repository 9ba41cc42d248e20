#include "organs/device_use.hpp"

namespace quorv::organs {
namespace {

// A package family name ends in "_" and a publisher hash of 13 characters.
constexpr std::size_t kShortestPublisherSuffix = 12;

}  // namespace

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

std::string app_display_name(std::string_view key_name) {
  if (const std::size_t hash = key_name.rfind('#'); hash != std::string_view::npos)
    return std::string(key_name.substr(hash + 1));
  if (const std::size_t underscore = key_name.find('_'); underscore != std::string_view::npos) {
    const std::string_view suffix = key_name.substr(underscore + 1);
    if (suffix.size() >= kShortestPublisherSuffix && suffix.find('.') == std::string_view::npos)
      return std::string(key_name.substr(0, underscore));
  }
  return std::string(key_name);
}

bool device_in_use_now(std::optional<std::uint64_t> last_start, std::optional<std::uint64_t> last_stop) {
  return last_start && *last_start != 0 && (!last_stop || *last_stop == 0);
}

}  // namespace quorv::organs
