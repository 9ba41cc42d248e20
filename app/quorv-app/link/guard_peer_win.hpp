#pragma once
#include <optional>
#include <string>

namespace quorv::app {

// quorv-guard.exe in the running console's folder; none when the console's
// own path cannot be read.
std::optional<std::string> guard_path_beside_console();

}  // namespace quorv::app
