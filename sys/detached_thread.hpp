#pragma once
#include <functional>
#include <string>

namespace quorv::sys {

// Starts a thread that carries `name` and runs `body` to its end with no one
// waiting for it; false when no thread could be started.
bool start_detached_thread(std::string name, std::function<void()> body);

}  // namespace quorv::sys
