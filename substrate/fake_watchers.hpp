#pragma once
// A fixture system for the device and persistence sections: device lists by
// key, the uses of the consent store and the Run values, set by hand.
#include <map>
#include <string>
#include <vector>

#include "substrate/watcher_platform.hpp"

namespace quorv::substrate {

class FakeWatchers final : public WatcherPlatform {
 public:
  std::map<std::string, std::vector<std::string>, std::less<>> devices;  // key path -> names
  std::vector<organs::DeviceUse> uses;
  std::vector<std::string> run_values;

  std::vector<std::string> enum_devices(std::string_view path) override {
    const auto found = devices.find(path);
    return found == devices.end() ? std::vector<std::string>{} : found->second;
  }
  std::vector<organs::DeviceUse> devices_in_use() override { return uses; }
  std::vector<std::string> run_key_values() override { return run_values; }
};

}  // namespace quorv::substrate
