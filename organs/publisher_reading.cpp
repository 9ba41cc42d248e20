/*
 * Hands a batch to a worker thread and passes its results or its exception back through a release
 * store and an acquire load of one flag, so no lock guards them.
 */
#include "organs/publisher_reading.hpp"

#include <utility>

namespace quorv::organs {

PublisherReading::PublisherReading(PublisherProbe probe) : probe_(std::move(probe)) {}

PublisherReading::~PublisherReading() {
  if (worker_.joinable()) worker_.join();
}

bool PublisherReading::start(std::vector<PublisherRequest> batch) {
  // A finished worker stays joinable until take() joins it, so untaken results also refuse a
  // batch.
  if (worker_.joinable()) return false;
  finished_.store(false);
  // Results read before a throw are still here.
  results_.clear();
  worker_ = std::thread([this, batch = std::move(batch)] {
    try {
      for (const PublisherRequest& request : batch) results_.push_back({request.path, read_publisher(request, probe_)});
    } catch (...) {
      failure_ = std::current_exception();
    }
    finished_.store(true, std::memory_order_release);
  });
  return true;
}

std::optional<std::vector<PublisherResult>> PublisherReading::take() {
  if (!worker_.joinable() || !finished_.load(std::memory_order_acquire)) return std::nullopt;
  worker_.join();
  if (const std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
  return std::exchange(results_, {});
}

}  // namespace quorv::organs
