#pragma once
// The start mode of the guard's service as its program prints it.
#include <optional>
#include <string>
#include <string_view>

namespace quorv::app {

// The guard's output decoded (invalid UTF-8 replaced) and trimmed of white
// space; "inconnu" without output or when nothing remains.
std::string start_mode_reply(const std::optional<std::string>& output);

}  // namespace quorv::app
