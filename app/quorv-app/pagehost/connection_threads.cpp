/*
 * Passes jobs to threads that wait in work(), through a queue under one mutex, or starts a thread
 * that leaves once keep_ passes without a job.
 */
#include "app/quorv-app/pagehost/connection_threads.hpp"

namespace quorv::app {

bool ConnectionThreads::run(Job job) {
  {
    std::scoped_lock lock(mutex_);
    // Queued jobs have already claimed waiting threads: with one waiting and one queued, 1 > 1
    // fails and a new thread starts.
    if (waiting_ > jobs_.size()) {
      jobs_.push_back(std::move(job));
      ready_.notify_one();
      return true;
    }
  }
  return start_([self = shared_from_this(), job = std::move(job)]() mutable { self->work(std::move(job)); });
}

void ConnectionThreads::work(Job job) {
  for (;;) {
    job();
    job = nullptr;
    std::unique_lock lock(mutex_);
    ++waiting_;
    const bool given = ready_.wait_for(lock, keep_, [this] { return !jobs_.empty(); });
    --waiting_;
    if (!given) return;
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
}

}  // namespace quorv::app
