/*
 * Runs the reader on a worker thread that stores an inventory or an exception and then raises a
 * flag; the caller polls take(), which joins the thread and hands the outcome over, after which
 * start() can run again.
 */
#include "organs/extension_reading.hpp"

#include <utility>

namespace quorv::organs {

ExtensionReading::ExtensionReading(std::function<ExtensionInventory()> read) : read_(std::move(read)) {}

ExtensionReading::~ExtensionReading() {
  if (worker_.joinable()) worker_.join();
}

void ExtensionReading::start() {
  if (worker_.joinable()) return;
  finished_.store(false);
  worker_ = std::thread([this] {
    try {
      inventory_ = read_();
    } catch (...) {
      failure_ = std::current_exception();
    }
    finished_.store(true, std::memory_order_release);
  });
}

std::optional<ExtensionInventory> ExtensionReading::take() {
  if (!worker_.joinable() || !finished_.load(std::memory_order_acquire)) return std::nullopt;
  worker_.join();
  // The exchange empties the slot before throwing, so a later reading does not inherit this
  // failure.
  if (const std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
  return std::exchange(inventory_, std::nullopt);
}

}  // namespace quorv::organs
