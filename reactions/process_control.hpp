#pragma once
// The name of a running process, for the start checks.
#include <cstdint>
#include <optional>
#include <string>

namespace quorv::substrate {

// The executable name of a running process (from the system's process list),
// none when the process cannot be opened or is not listed.
std::optional<std::string> running_image_name(std::uint32_t pid);

}  // namespace quorv::substrate
