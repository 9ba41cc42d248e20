#pragma once
#include <cstdint>
#include <string>

namespace quorv::sys {

// The system's message text for an error code, without the trailing line end;
// "erreur systeme {code}" when the system has no text for it.
std::string system_message(std::uint32_t code);

// The calling thread's last error code.
std::uint32_t last_error();

}  // namespace quorv::sys
