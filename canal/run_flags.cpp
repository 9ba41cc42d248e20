#include "canal/run_flags.hpp"

namespace quorv::canal {

void RunFlags::mark_substrate_end() {
  substrate_finished.store(true);
  substrate_stopped.store(true);
  announce_change();
}

void RunFlags::request_service_stop() {
  service_stop_requested.store(true);
  announce_change();
}

void RunFlags::wait_for_substrate_end() {
  std::unique_lock lock(change_);
  changed_.wait(lock, [this] { return substrate_stopped.load(); });
}

void RunFlags::wait_for_stop_request_or_end() {
  std::unique_lock lock(change_);
  changed_.wait(lock, [this] { return service_stop_requested.load() || substrate_stopped.load(); });
}

// The lock is taken after the store: a waiter that read the flags unset is in
// its wait by now, so the notification finds it.
void RunFlags::announce_change() {
  { std::scoped_lock lock(change_); }
  changed_.notify_all();
}

RunFlags& run_flags() {
  static RunFlags flags;
  return flags;
}

}  // namespace quorv::canal
