#include "sys/detached_thread.hpp"

#include "sys/thread.hpp"

namespace quorv::sys {

bool start_detached_thread(std::string name, std::function<void()> body) {
  // Closing the handle leaves the thread running.
  return start_named_thread(std::move(name), 0, std::move(body)).has_value();
}

}  // namespace quorv::sys
