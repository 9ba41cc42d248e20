#include <pthread.h>

#include <system_error>
#include <thread>

#include "sys/detached_thread.hpp"

namespace quorv::sys {

bool start_detached_thread(std::string name, std::function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)] {
      // The system keeps 15 bytes of a thread's name.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      body();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace quorv::sys
