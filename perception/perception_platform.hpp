#pragma once
// What the process sections of the perception pass read of the system, behind
// one interface so they run on fixture process tables in tests.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "organs/browser/extension_inventory.hpp"
#include "organs/name_resolution.hpp"
#include "organs/presence.hpp"
#include "organs/process_view.hpp"
#include "organs/publisher_checks.hpp"
#include "organs/trace_clock.hpp"

namespace quorv::substrate {

struct ProcessCost {
  std::uint64_t cpu_time = 0;  // kernel + user, 100 ns
  std::uint64_t memory = 0;    // private bytes
};

class PerceptionPlatform {
 public:
  virtual ~PerceptionPlatform() = default;

  virtual std::chrono::steady_clock::time_point now() = 0;
  // The process table as it stands now, in the system's order; none when it
  // cannot be read.
  virtual std::unique_ptr<organs::ProcessTable> process_table() = 0;
  // Logical processors, at least 1.
  virtual std::uint32_t processor_count() = 0;
  // SystemRoot, else windir, else C:\Windows; no trailing separator.
  virtual std::string system_root() = 0;
  // Starts reading a batch of program files in `lane` away from the loop;
  // false, and nothing started, while a batch of the lane is under way or its
  // results are yet to be taken. Throws when no thread can be started.
  virtual bool start_publisher_reading(organs::ReadingLane lane, std::vector<organs::PublisherRequest> batch) = 0;
  // The findings of the lane's batch come since the last call, each file's
  // as soon as it is read, or given up past its deadline.
  virtual std::vector<organs::PublisherResult> finished_publisher_reading(organs::ReadingLane lane) = 0;
  // 0 not elevated, 1 elevated, 2 unknown (the process cannot be opened).
  virtual std::uint8_t elevation(std::uint32_t pid) = 0;
  // Idle time and foreground process read on this machine's own session.
  virtual organs::PresenceRecord local_presence() = 0;
  virtual std::uint32_t own_pid() = 0;
  // The performance counter and the system clock, read together.
  virtual organs::SystemClocks system_clocks() = 0;
  // None when the process cannot be opened.
  virtual std::optional<ProcessCost> process_cost(std::uint32_t pid) = 0;
  // The DNS servers and the hosts file as they stand now.
  virtual organs::Resolution name_resolution() = 0;
  // Starts reading the console user's browser extensions away from the loop,
  // unless a reading is under way or its inventory is yet to be taken.
  virtual void start_extension_reading() = 0;
  // The finished reading's extensions, riskiest first, and the files passed
  // over, once; none while it runs. Throws what the reading threw.
  virtual std::optional<organs::ExtensionInventory> finished_extension_reading() = 0;
};

// The running system (Windows only).
std::shared_ptr<PerceptionPlatform> system_perception_platform();

}  // namespace quorv::substrate
