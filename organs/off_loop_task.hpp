#pragma once
// Work the loop's tick must not wait for (reading a user's browser files, the
// digest of a program of hundreds of megabytes) on a thread of its own: one
// job at a time; the loop takes its result when it has come. The thread,
// started with the first job, waits for the next one: a reading that comes
// round every few seconds starts no thread of its own.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "sys/detached_thread.hpp"

namespace quorv::organs {

template <typename Result>
class OffLoopTask {
 public:
  // The thread carries `name`, as every thread that lives as long as the guard.
  explicit OffLoopTask(std::string name) : name_(std::move(name)) {}
  OffLoopTask() : OffLoopTask("quorv-lecture") {}
  // Waits for the work under way: it may use its owner's state. The thread
  // then ends by itself.
  ~OffLoopTask() {
    if (!shared_) return;
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->job = nullptr;
    shared_->wake.notify_one();
    shared_->idle.wait(lock, [&] { return !shared_->working; });
  }
  OffLoopTask(const OffLoopTask&) = delete;
  OffLoopTask& operator=(const OffLoopTask&) = delete;

  // Starts `work`; false, and nothing started, while earlier work runs or its
  // result is yet to be taken. Throws when no thread can be started.
  bool start(std::function<Result()> work) {
    if (!shared_) start_thread();
    std::lock_guard lock(shared_->mutex);
    if (shared_->busy) return false;
    shared_->busy = true;
    shared_->job = std::move(work);
    shared_->wake.notify_one();
    return true;
  }

  // The finished work's result, once; none while it runs or when none was
  // started. Throws what the work threw.
  std::optional<Result> take() {
    if (!shared_) return std::nullopt;
    std::unique_lock lock(shared_->mutex);
    if (!shared_->finished) return std::nullopt;
    shared_->finished = shared_->busy = false;
    std::optional<Result> result = std::exchange(shared_->result, std::nullopt);
    const std::exception_ptr failure = std::exchange(shared_->failure, nullptr);
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
    return result;
  }

 private:
  // The thread may outlive its owner by the moment it takes to end, so what
  // the two share is held by both.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;  // a job or the stop, for the thread
    std::condition_variable idle;  // the end of the work under way, for the owner
    std::function<Result()> job;   // given, not yet begun
    bool busy = false;             // from the job's start to its result's taking
    bool working = false;
    bool finished = false;
    bool stopping = false;
    std::optional<Result> result;
    std::exception_ptr failure;
  };

  static void serve(Shared& shared) {
    std::unique_lock lock(shared.mutex);
    for (;;) {
      shared.wake.wait(lock, [&] { return shared.stopping || shared.job != nullptr; });
      if (shared.stopping) return;
      std::function<Result()> job = std::exchange(shared.job, nullptr);
      shared.working = true;
      lock.unlock();
      std::optional<Result> result;
      std::exception_ptr failure;
      try {
        result = job();
      } catch (...) {
        failure = std::current_exception();
      }
      job = nullptr;  // what the work holds of its owner goes before the owner may
      lock.lock();
      shared.result = std::move(result);
      shared.failure = failure;
      shared.finished = true;
      shared.working = false;
      shared.idle.notify_all();
    }
  }

  void start_thread() {
    auto shared = std::make_shared<Shared>();
    if (!sys::start_detached_thread(name_, [shared] { serve(*shared); }))
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread not started");
    shared_ = std::move(shared);
  }

  std::string name_;
  std::shared_ptr<Shared> shared_;  // none before the first job
};

}  // namespace quorv::organs
