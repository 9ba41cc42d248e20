#pragma once
// The few process operations the substrate's start and stop need.
#include <cstdint>
#include <optional>
#include <string>

namespace quorv::substrate {

// The executable name of a running process (from the system's process list),
// none when the process cannot be opened or is not listed.
std::optional<std::string> running_image_name(std::uint32_t pid);

// Resumes every thread of the process until its suspend count is back to zero
// (at most 64 resumes per thread); threads that cannot be opened are skipped.
void resume_all_threads(std::uint32_t pid);

}  // namespace quorv::substrate
