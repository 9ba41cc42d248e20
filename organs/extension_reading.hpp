#pragma once
// The inventory read on a thread of its own: a user's browser files can take
// seconds to read, and the loop's tick must not wait for them. One reading at
// a time; the loop takes its result when it has come.
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "organs/extension_inventory.hpp"

namespace quorv::organs {

class ExtensionReading {
 public:
  explicit ExtensionReading(std::function<ExtensionInventory()> read);
  // Waits for a reading under way: it uses the reader's own state.
  ~ExtensionReading();
  ExtensionReading(const ExtensionReading&) = delete;
  ExtensionReading& operator=(const ExtensionReading&) = delete;

  // Starts a reading unless one is under way or its result is yet to be
  // taken. Throws when no thread can be started.
  void start();
  // The finished reading's inventory, once; none while it runs or when none
  // was started. Throws what the reading threw.
  std::optional<ExtensionInventory> take();

 private:
  std::function<ExtensionInventory()> read_;
  std::thread worker_;
  std::atomic<bool> finished_ = false;
  std::optional<ExtensionInventory> inventory_;  // written by the worker before `finished_`
  std::exception_ptr failure_;
};

}  // namespace quorv::organs
