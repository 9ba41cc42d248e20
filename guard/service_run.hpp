#pragma once
// The service's life under the service control manager, from its first status
// report to its last, and what its control handler does with a control.
#include <chrono>
#include <cstdint>

#include "canal/run_flags.hpp"
#include "guard/runtime.hpp"

namespace quorv::guard {

// The system's values for the states, the accepted controls and the exit codes.
enum class ServiceState : std::uint32_t { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };
inline constexpr std::uint32_t kAcceptStop = 0x1;
inline constexpr std::uint32_t kAcceptShutdown = 0x4;
inline constexpr std::uint32_t kControlStop = 1;
inline constexpr std::uint32_t kControlShutdown = 5;
// The exit code that points the manager at the service's own code.
inline constexpr std::uint32_t kErrorServiceSpecific = 1066;

inline constexpr std::chrono::milliseconds kSubstrateFinishWait{2000};
inline constexpr std::chrono::milliseconds kSubstrateFinishStep{20};

struct ServiceStatus {
  ServiceState state = ServiceState::Stopped;
  std::uint32_t controls_accepted = 0;
  std::uint32_t wait_hint_ms = 0;
  std::uint32_t win32_exit_code = 0;
  std::uint32_t service_exit_code = 0;
  friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

// The report for each state: only a running service takes stop and shutdown.
ServiceStatus service_status(ServiceState state);

// Stopped cleanly: another guard holds the machine. The failure actions also
// apply to a stop with any non-zero exit code, so one would restart the
// service every few seconds for as long as the other guard runs.
ServiceStatus another_guard_status();

// Stopped with the service's own failure code: the loop or its set-up failed.
// A non-zero exit code is what makes the manager run the failure actions.
ServiceStatus failed_status();

// What the service's life needs of the system.
class ServiceHost {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~ServiceHost() = default;
  virtual void report(const ServiceStatus& status) = 0;
  virtual RuntimeStart start_runtime() = 0;
  virtual Clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  // Returns once the manager asked for a stop or the substrate ended.
  virtual void wait_for_stop(canal::RunFlags& flags) = 0;
};

// Starts the runtime, reports running, waits for a stop from the manager or
// from the substrate itself, gives the substrate up to 2 s to finish, then
// reports stopped. After a clean end it removes the heartbeat marker (the next
// start then reads this stop as clean); after a failure it keeps the marker
// (the next start reads the stop as interrupted) and reports the failure.
void run_service(ServiceHost& host, canal::RunFlags& flags);

// The control handler's work: stop and shutdown ask the guard to stop and are
// reported stop pending at once when the status can already be reported
// (`host` is null before that). Other controls change nothing.
void handle_control(std::uint32_t control, canal::RunFlags& flags, ServiceHost* host);

}  // namespace quorv::guard
