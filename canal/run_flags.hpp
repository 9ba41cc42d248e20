#pragma once
// The flags the service and the substrate loop share. Each is written once
// with a plain store and polled by the other side; no lock is involved.
#include <atomic>

namespace quorv::canal {

struct RunFlags {
  // The service manager asked the guard to stop; the loop ends after its current tick.
  std::atomic<bool> service_stop_requested{false};
  // The loop has made its last journal entry and released the held programs.
  std::atomic<bool> substrate_finished{false};
  // The loop is over, whatever ended it; the service then reports its stop.
  std::atomic<bool> substrate_stopped{false};

  // Called once by the loop at its very end: finished first, so the service,
  // which moves on at `substrate_stopped`, always finds it set.
  void mark_substrate_end() {
    substrate_finished.store(true);
    substrate_stopped.store(true);
  }
};

// The process's one set of flags, read by the service control handler, which
// has no other way to reach the running guard.
RunFlags& run_flags();

}  // namespace quorv::canal
