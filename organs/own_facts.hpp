#pragma once
// Small facts about the guard itself: its own program names, its token's
// elevation and integrity level.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "organs/startup_diagnostic.hpp"

namespace quorv::organs {

// File names (not paths), at most three: the guard's own, then "Quorvane.exe"
// and "quorv-app.exe" when such a file lies beside it.
std::vector<std::string> own_program_paths(const std::filesystem::path& guard_executable);

// The elevation of a process's token; Unknown when it cannot be read.
TokenElevation token_elevation(void* process);

// The last sub-authority of the current process token's integrity label
// (0x2000 medium, 0x3000 high, 0x4000 system), or none.
std::optional<std::uint32_t> integrity_level();

}  // namespace quorv::organs
