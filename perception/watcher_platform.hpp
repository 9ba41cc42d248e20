#pragma once
// What the device, persistence and firewall sections read of the system, behind
// one interface so they run on fixtures in tests.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organs/device_use.hpp"
#include "organs/event_log.hpp"

namespace quorv::substrate {

class WatcherPlatform {
 public:
  virtual ~WatcherPlatform() = default;

  // The devices enumerated below a key of HKEY_LOCAL_MACHINE.
  virtual std::vector<std::string> enum_devices(std::string_view path) = 0;
  // Starts reading the console user's camera, microphone and screen-capture
  // uses away from the loop, unless a reading is under way or its uses are
  // yet to be taken. A store larger than a reading takes is read whole over
  // several readings.
  virtual void start_device_reading() = 0;
  // The finished reading, once; none while it runs. Throws what the reading
  // threw.
  virtual std::optional<organs::ConsentReading> finished_device_reading() = 0;
  // The Run and RunOnce values as "machine\<name>" and "session\<name>".
  virtual std::vector<std::string> run_key_values() = 0;
  // The machine's event logs.
  virtual organs::EventLogQuery& event_log() = 0;
  // The task scheduler's task files as "\<folder>\<task>".
  virtual std::vector<std::string> scheduled_tasks() = 0;
};

// The running system (Windows only).
std::shared_ptr<WatcherPlatform> system_watcher_platform();

}  // namespace quorv::substrate
