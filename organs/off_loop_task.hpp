#pragma once
// Work the loop's tick must not wait for (reading a user's browser files, the
// digest of a program of hundreds of megabytes) on a thread of its own: one
// job at a time; the loop takes its result when it has come.
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace quorv::organs {

template <typename Result>
class OffLoopTask {
 public:
  OffLoopTask() = default;
  // Waits for the work under way: it may use its owner's state.
  ~OffLoopTask() {
    if (worker_.joinable()) worker_.join();
  }
  OffLoopTask(const OffLoopTask&) = delete;
  OffLoopTask& operator=(const OffLoopTask&) = delete;

  // Starts `work`; false, and nothing started, while earlier work runs or its
  // result is yet to be taken. Throws when no thread can be started.
  bool start(std::function<Result()> work) {
    if (worker_.joinable()) return false;
    finished_.store(false);
    result_.reset();
    worker_ = std::thread([this, work = std::move(work)] {
      try {
        result_ = work();
      } catch (...) {
        failure_ = std::current_exception();
      }
      finished_.store(true, std::memory_order_release);
    });
    return true;
  }

  // The finished work's result, once; none while it runs or when none was
  // started. Throws what the work threw.
  std::optional<Result> take() {
    if (!worker_.joinable() || !finished_.load(std::memory_order_acquire)) return std::nullopt;
    worker_.join();
    if (const std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
    return std::exchange(result_, std::nullopt);
  }

 private:
  std::thread worker_;
  std::atomic<bool> finished_ = false;
  std::optional<Result> result_;  // written by the worker before `finished_`
  std::exception_ptr failure_;
};

}  // namespace quorv::organs
