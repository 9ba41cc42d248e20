#pragma once
// A command line that a Windows program's C runtime splits back into exactly
// the arguments given, so that no argument can add or change another.
#include <span>
#include <string>
#include <string_view>

namespace quorv::responses {

// An argument without blanks, tabs, line ends or quotes stays as it is; any
// other is put in quotes, with the backslashes before a quote or before the
// closing quote doubled and each inner quote escaped.
std::string quote_argument(std::string_view argument);

// The program path and the arguments, each quoted, joined with single blanks.
std::string command_line(std::string_view program, std::span<const std::string> arguments);

}  // namespace quorv::responses
