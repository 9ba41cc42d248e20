#pragma once
// Work that holds much memory while it runs, such as a whole reading of the
// journal: at most `running` jobs run at once, each on a thread of its own;
// the others wait their turn in the order they came, at most `waiting` of
// them, and a job that ends hands its thread to the first one waiting. A job
// that finds every place taken is refused at once, so that its caller answers
// for it.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quorv::app {

class BoundedRuns : public std::enable_shared_from_this<BoundedRuns> {
 public:
  using Job = std::function<void()>;
  // Runs a job away from the caller, or on the caller's thread when no other
  // thread can be had: it always runs the job.
  using Start = std::function<void(Job)>;

  static std::shared_ptr<BoundedRuns> create(Start start, std::size_t running, std::size_t waiting) {
    return std::shared_ptr<BoundedRuns>(new BoundedRuns(std::move(start), running, waiting));
  }

  // Runs `job` now or when its turn comes; false, the job dropped unrun, when
  // `waiting` jobs wait already.
  [[nodiscard]] bool run(Job job);

 private:
  BoundedRuns(Start start, std::size_t running, std::size_t waiting)
      : start_(std::move(start)), running_limit_(running), waiting_limit_(waiting) {}
  void work(Job job);

  Start start_;
  const std::size_t running_limit_;
  const std::size_t waiting_limit_;
  std::mutex mutex_;
  std::size_t running_ = 0;
  std::deque<Job> waiting_;
};

}  // namespace quorv::app
