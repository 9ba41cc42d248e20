#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "sys/handle.hpp"

namespace quorv::sys {

// Starts a thread that carries a name (seen by debuggers and crash dumps) and
// reserves `stack_reserve` bytes of stack. Returns the thread's handle, which
// the caller may keep to wait on it or drop at once; the error is the system's
// error code.
std::expected<Handle, std::uint32_t> start_named_thread(std::string name, std::size_t stack_reserve,
                                                         std::function<void()> body);

}  // namespace quorv::sys
