#pragma once
// A fixture system for the device, persistence and firewall sections: device
// lists by key, the uses of the consent store, the Run values, recorded event
// XML and task paths, set by hand.
#include <map>
#include <string>
#include <vector>

#include "organs/fake_event_log.hpp"
#include "perception/watcher_platform.hpp"

namespace quorv::substrate {

class FakeWatchers final : public WatcherPlatform {
 public:
  std::map<std::string, std::vector<std::string>, std::less<>> devices;  // key path -> names
  std::vector<organs::DeviceUse> uses;
  std::vector<std::string> run_values;
  organs::FakeEventLog events;
  std::vector<std::string> tasks;

  std::vector<std::string> enum_devices(std::string_view path) override {
    const auto found = devices.find(path);
    return found == devices.end() ? std::vector<std::string>{} : found->second;
  }
  std::vector<organs::DeviceUse> devices_in_use() override { return uses; }
  std::vector<std::string> run_key_values() override { return run_values; }
  organs::EventLogQuery& event_log() override { return events; }
  std::vector<std::string> scheduled_tasks() override { return tasks; }
};

}  // namespace quorv::substrate
