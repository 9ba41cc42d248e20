#pragma once
// The machine's load figures as the system counts them, behind an interface so
// the round's sampling runs on fake figures in tests.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorv::organs {

// Cumulative processor times since start, 100 ns units; kernel includes idle.
struct ProcessorTimes {
  std::uint64_t idle = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};

// Bytes. The commit limit is physical memory plus the paging files; the
// commit charge is the limit less the available commit.
struct MemoryStatus {
  std::uint64_t total_physical = 0;
  std::uint64_t available_physical = 0;
  std::uint64_t commit_limit = 0;
  std::uint64_t commit_available = 0;
};

// Octets received and sent through one interface since the system started;
// the loopback interface is not one of them.
struct InterfaceCounters {
  std::uint64_t id = 0;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
};

class SystemFigures {
 public:
  virtual ~SystemFigures() = default;
  virtual std::optional<ProcessorTimes> processor_times() = 0;
  virtual std::optional<MemoryStatus> memory() = 0;
  virtual std::uint64_t tick_count_ms() = 0;
  virtual std::vector<InterfaceCounters> network_interfaces() = 0;
};

// The running system's figures.
std::unique_ptr<SystemFigures> system_figures();

}  // namespace quorv::organs
