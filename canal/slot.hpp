#pragma once
#include <atomic>
#include <mutex>
#include <utility>

namespace quorv::canal {

// One mailbox between the channel and substrate threads: a value under a lock
// of its own, held only for one deposit, take or copy.
//
// C++ mutexes do not record that their holder failed, so the slot does: when
// work under the lock throws, the slot counts as broken and is skipped from
// then on (deposits are dropped, takes find nothing) instead of being trusted
// half-written or waited on.
//
// The substrate takes from every slot on every tick, and almost always finds
// nothing: a flag raised by each access under the lock and lowered by a take
// lets a take find that out without the lock.
template <class T>
class Slot {
 public:
  // Runs fn(T&) under the lock; false when the slot is broken and fn did not run.
  template <class F>
  bool locked(F&& fn) {
    std::lock_guard lock(mutex_);
    if (!run(std::forward<F>(fn))) return false;
    touched_.store(true, std::memory_order_release);
    return true;
  }

  // Moves the content out and leaves the slot in its initial state.
  T take() {
    T out{};
    if (!touched_.load(std::memory_order_acquire)) return out;
    std::lock_guard lock(mutex_);
    // Lowered under the lock, so that a deposit made after this take raises it again.
    run([&](T& v) {
      out = std::exchange(v, T{});
      touched_.store(false, std::memory_order_relaxed);
    });
    return out;
  }

  bool broken() {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  template <class F>
  bool run(F&& fn) {
    if (broken_) return false;
    try {
      std::forward<F>(fn)(value_);
    } catch (...) {
      broken_ = true;
      throw;
    }
    return true;
  }

  std::mutex mutex_;
  bool broken_ = false;
  std::atomic<bool> touched_{false};
  T value_{};
};

}  // namespace quorv::canal
