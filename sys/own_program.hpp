#pragma once
#include <filesystem>
#include <optional>

namespace quorv::sys {

// The running program's own file, as the system reports it; none when it
// cannot be read.
std::optional<std::filesystem::path> own_program_path();

}  // namespace quorv::sys
