#pragma once
// The console's start at the user's logon: the Run value "Quorvane" of the
// current user (Windows build only).
#include <expected>
#include <optional>
#include <string>

namespace quorv::app {

// The Run value's data for the running console; none when its path is unknown.
std::optional<std::string> autostart_command_line();
// True when the Run value holds exactly this console's start command line.
bool read_console_autostart();
// Writes (true) or deletes (false) the Run value; the error is the page's text.
std::expected<void, std::string> write_console_autostart(bool actif);

}  // namespace quorv::app
