#pragma once
// The page's commands, found by their exact names. Every call that the
// dispatcher takes is answered once, by the command at once or later; a name
// it does not know is left to the bridge.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/quorv-app/commands/command_call.hpp"
#include "app/quorv-app/exports/export_tasks.hpp"
#include "app/quorv-app/link/link.hpp"

namespace quorv::app {

// What the console registers for its commands; never read from the page.
struct RegisteredState {
  std::shared_ptr<Link> link;
  std::function<Link::Clock::time_point()> now = [] { return Link::Clock::now(); };
  exports::ExportEffects exports;  // the folder dialog, the journal folder, the clock, the guard copy
};

// True when `call` names a command, which then answers it; false otherwise,
// with the call left unanswered for the bridge.
bool invoke_dispatcher(CommandCall& call, RegisteredState& state);

// The bridge's texts for a call that no handler took.
std::string command_not_found(std::string_view name);

// The console's version, as "version" answers it.
inline constexpr std::string_view kConsoleVersion = "1.0.5";

}  // namespace quorv::app
