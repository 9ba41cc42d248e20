/*
 * Quotes each argument by counting runs of backslashes, which the C runtime treats specially only
 * before a quote.
 */
#include "responses/command_line_quote.hpp"

namespace quorv::responses {

std::string quote_argument(std::string_view argument) {
  // An empty argument needs quotes too, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Two backslashes before a quote become five: four for the pair, one for the quote.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // Otherwise a final backslash would escape the closing quote.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string command_line(std::string_view program, std::span<const std::string> arguments) {
  std::string line = quote_argument(program);
  for (const std::string& argument : arguments) {
    line += ' ';
    line += quote_argument(argument);
  }
  return line;
}

}  // namespace quorv::responses
