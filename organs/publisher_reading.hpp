#pragma once
// The publisher readings on a thread of their own: a program file can be
// hundreds of megabytes, and the loop's tick must not wait for its digest.
// One batch at a time; the loop takes its results when they have come.
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "organs/publisher_checks.hpp"

namespace quorv::organs {

class PublisherReading {
 public:
  explicit PublisherReading(PublisherProbe probe);
  // Waits for a batch under way: it uses the probe.
  ~PublisherReading();
  PublisherReading(const PublisherReading&) = delete;
  PublisherReading& operator=(const PublisherReading&) = delete;

  // Starts reading `batch`; false, and nothing started, while a batch is
  // under way or its results are yet to be taken. Throws when no thread can
  // be started.
  bool start(std::vector<PublisherRequest> batch);
  // The finished batch's results, once; none while it runs or when none was
  // started. Throws what the reading threw.
  std::optional<std::vector<PublisherResult>> take();

 private:
  PublisherProbe probe_;
  std::thread worker_;
  std::atomic<bool> finished_ = false;
  std::vector<PublisherResult> results_;  // written by the worker before `finished_`
  std::exception_ptr failure_;
};

}  // namespace quorv::organs
