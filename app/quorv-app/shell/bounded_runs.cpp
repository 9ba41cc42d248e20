/*
 * Bounds how many jobs run at once by passing a place counted in running_ straight from an ended
 * job to the first waiting one.
 */
#include "app/quorv-app/shell/bounded_runs.hpp"

namespace quorv::app {

bool BoundedRuns::run(Job job) {
  {
    std::scoped_lock lock(mutex_);
    if (running_ == running_limit_) {
      if (waiting_.size() == waiting_limit_) return false;
      waiting_.push_back(std::move(job));
      return true;
    }
    ++running_;
  }
  // Called without the lock: start_ may run the job on this very thread, and work() takes mutex_
  // itself.
  start_([self = shared_from_this(), job = std::move(job)]() mutable { self->work(std::move(job)); });
  return true;
}

void BoundedRuns::work(Job job) {
  for (;;) {
    job();
    job = nullptr;  // what it holds goes before the next one runs
    std::scoped_lock lock(mutex_);
    if (waiting_.empty()) {
      --running_;
      return;
    }
    job = std::move(waiting_.front());
    waiting_.pop_front();
  }
}

}  // namespace quorv::app
