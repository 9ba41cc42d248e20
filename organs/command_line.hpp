#pragma once
// Warning flags read from a process's command line. The process table and the
// kernel trace's process starts split the line the same way, so one program
// gets the same flags from both.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::organs {

struct CommandLineFlags {
  bool encoded_command = false;
  bool hidden = false;
  bool policy_bypass = false;
  bool remote_fetch = false;
  bool recovery_tampering = false;
  bool operator==(const CommandLineFlags&) const = default;
};

// The arguments of a command line as the C runtime of a Windows program sees
// them: the program name up to the first blank (or between its quotes), then
// arguments separated by blanks, where quotes group and 2n backslashes before a
// quote give n backslashes.
std::vector<std::string> split_command_line(std::string_view line);

// Each argument is lower-cased (ASCII) before the tests; a flag set by any
// argument stays set.
CommandLineFlags command_line_flags(std::span<const std::string> arguments);

CommandLineFlags command_line_flags_of(std::string_view command_line);

}  // namespace quorv::organs
