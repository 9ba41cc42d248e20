#pragma once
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
template <class T>
class Slot {
 public:
  // Runs fn(T&) under the lock; false when the slot is broken and fn did not run.
  template <class F>
  bool locked(F&& fn) {
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    try {
      std::forward<F>(fn)(value_);
    } catch (...) {
      broken_ = true;
      throw;
    }
    return true;
  }

  // Moves the content out and leaves the slot in its initial state.
  T take() {
    T out{};
    locked([&](T& v) { out = std::exchange(v, T{}); });
    return out;
  }

  bool broken() {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;
  T value_{};
};

}  // namespace quorv::canal
