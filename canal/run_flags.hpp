#pragma once
// The flags the service and the substrate loop share. Each is written once
// with a plain store and read by the other side; a side that has nothing else
// to do waits for the loop's end instead of polling for it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorv::canal {

// What the guard ends with when its loop or its set-up failed: the service's
// own exit code beside ERROR_SERVICE_SPECIFIC_ERROR, and console mode's exit code.
inline constexpr std::uint32_t kSubstrateFailureCode = 1;

struct RunFlags {
  // The service manager asked the guard to stop; the loop ends after its current tick.
  std::atomic<bool> service_stop_requested{false};
  // The loop has made its last journal entry and released the held programs.
  std::atomic<bool> substrate_finished{false};
  // The loop is over, whatever ended it; the service then reports its stop.
  std::atomic<bool> substrate_stopped{false};
  // The loop or its set-up failed; set before the two above, so whoever sees
  // the end sees the failure too.
  std::atomic<bool> substrate_failed{false};

  // Called once by the loop at its very end: finished first, so the service,
  // which moves on at `substrate_stopped`, always finds it set.
  void mark_substrate_end();

  // Called instead when a failure, not a stop, ended the loop or its set-up.
  void mark_substrate_failure() {
    substrate_failed.store(true);
    mark_substrate_end();
  }

  // Called by the service's control handler.
  void request_service_stop();

  // Return once `substrate_stopped` is set (and the second once a stop is
  // requested too), at once if it is already.
  void wait_for_substrate_end();
  void wait_for_stop_request_or_end();

 private:
  void announce_change();

  std::mutex change_;
  std::condition_variable changed_;
};

// The process's one set of flags, read by the service control handler, which
// has no other way to reach the running guard.
RunFlags& run_flags();

}  // namespace quorv::canal
