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

// `name` with its letters in the case of the bits of `variant`: a new
// consent-store entry for the same program.
inline std::string case_variant(std::string name, int variant) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') {
      if (variant & 1) c = static_cast<char>(c - 'a' + 'A');
      variant >>= 1;
    }
  return name;
}

class FakeWatchers final : public WatcherPlatform {
 public:
  std::map<std::string, std::vector<std::string>, std::less<>> devices;  // key path -> names
  std::vector<organs::DeviceUse> uses;
  std::size_t unread_keys = 0;         // of the consent store, at each reading
  bool devices_still_reading = false;  // a reading started does not finish
  int device_readings = 0;             // readings started
  std::vector<std::string> run_values;
  organs::FakeEventLog events;
  std::vector<std::string> tasks;

  std::vector<std::string> enum_devices(std::string_view path) override {
    const auto found = devices.find(path);
    return found == devices.end() ? std::vector<std::string>{} : found->second;
  }
  // A reading is taken as the uses stand then, as a reading thread between two rounds.
  void start_device_reading() override {
    if (device_reading_) return;
    device_reading_ = true;
    ++device_readings;
  }
  std::optional<organs::ConsentReading> finished_device_reading() override {
    if (!device_reading_ || devices_still_reading) return std::nullopt;
    device_reading_ = false;
    return organs::ConsentReading{uses, unread_keys};
  }
  std::vector<std::string> run_key_values() override { return run_values; }
  organs::EventLogQuery& event_log() override { return events; }
  std::vector<std::string> scheduled_tasks() override { return tasks; }

 private:
  bool device_reading_ = false;
};

}  // namespace quorv::substrate
