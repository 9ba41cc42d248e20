#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace quorv::guard {

// Who owns the console the tools print into.
enum class ConsoleOwnership : std::uint8_t {
  Foreign = 0,    // the process had one, attached to its parent's, or stays without
  Own = 1,        // the guard allocated a console window itself
  Untouched = 2,  // no argument begins with "--"
};

// Makes the tools' output visible before any option is looked at: a terminal's
// console when there is one, else a console window of the guard's own (never
// for the three options the console starts in the background).
ConsoleOwnership prepare_console(std::span<const std::string> args);

// Ends the process with `code`; a console window of our own, read from the
// keyboard, first waits for Enter (at most two minutes) so the user can read
// it. Input from a pipe or a file never waits.
[[noreturn]] void exit_after_pause(ConsoleOwnership ownership, int code);

}  // namespace quorv::guard
