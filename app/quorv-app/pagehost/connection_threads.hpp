#pragma once
// The threads that serve the page host's connections. A thread whose
// connection ended waits a while for the next one, so that a burst of short
// connections does not cost a new thread each (starting one is the dearest
// thing a caller can make the host do).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quorv::app {

class ConnectionThreads : public std::enable_shared_from_this<ConnectionThreads> {
 public:
  using Job = std::function<void()>;
  // Starts a thread running its argument; false when none can start.
  using Start = std::function<bool(Job)>;

  static std::shared_ptr<ConnectionThreads> create(Start start, std::chrono::milliseconds keep) {
    return std::shared_ptr<ConnectionThreads>(new ConnectionThreads(std::move(start), keep));
  }

  // Runs `job` on a waiting thread, or else on a new one; false when no
  // thread can start.
  [[nodiscard]] bool run(Job job);

 private:
  ConnectionThreads(Start start, std::chrono::milliseconds keep) : start_(std::move(start)), keep_(keep) {}
  void work(Job job);

  Start start_;
  std::chrono::milliseconds keep_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::size_t waiting_ = 0;
};

}  // namespace quorv::app
