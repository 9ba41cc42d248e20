#pragma once
// The page's commands that act on the console itself, the system and the
// guard's program, beside the dispatcher's link commands.
#include "app/quorv-app/commands/command_call.hpp"
#include "app/quorv-app/shell/console_services.hpp"

namespace quorv::app {

// True when `call` names one of these commands, which then answers it (at
// once, or later from off the loop); false otherwise, the call untouched.
bool invoke_console_command(CommandCall& call, ConsoleServices& services);

}  // namespace quorv::app
