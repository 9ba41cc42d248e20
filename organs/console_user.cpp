#include "organs/console_user.hpp"

namespace quorv::organs {

std::optional<ConsoleUser> ConsoleUserCache::get() {
  std::unique_lock lock(mutex_);
  if (broken_) {
    // A reading that failed under the lock left the cache untrusted: read afresh each time.
    lock.unlock();
    return read_();
  }
  if (filled_) {
    const auto now = now_();
    if (now < taken_ || now - taken_ < kTtl) return user_;
  }
  try {
    std::optional<ConsoleUser> reading = read_();
    user_ = std::move(reading);
    taken_ = now_();
    filled_ = true;
  } catch (...) {
    broken_ = true;
    throw;
  }
  return user_;
}

}  // namespace quorv::organs
