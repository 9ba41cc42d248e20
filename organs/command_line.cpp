/*
 * Splits a command line into arguments and derives warning flags from their text.
 * split_command_line takes the program name first and then the rest under the backslash and quote
 * rules. command_line_flags lower-cases each argument, tests it alone, and adds it to one joined
 * line for the phrases that span arguments. command_line_flags_of chains the two.
 */
#include "organs/command_line.hpp"

#include <array>

namespace quorv::organs {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// ASCII letters only, whatever the locale; the other bytes of UTF-8 text pass unchanged.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

constexpr std::array<std::string_view, 8> kRecoveryTampering = {
    "delete shadows",           "shadowcopy delete",     "resize shadowstorage", "delete catalog",
    "delete systemstatebackup", "wbadmin delete backup", "recoveryenabled no",   "bootstatuspolicy ignoreallfailures"};

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i == line.size()) return arguments;

  // The program name knows no escapes: a quoted name ends at the next quote.
  std::string program;
  if (line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    // Text right after the closing quote still belongs to the name: "a"b c gives ab.
    if (i < line.size()) ++i;
  }
  while (i < line.size() && !is_blank(line[i])) program += line[i++];
  arguments.push_back(std::move(program));

  while (true) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    std::string argument;
    bool quoted = false;
    // Blanks end an argument only outside quotes; an unclosed quote runs to the end of the line.
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
      if (line[i] == '\\') {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == '\\') {
          ++backslashes;
          ++i;
        }
        // Three backslashes and a quote give one backslash and a literal quote. With two, one
        // backslash is added and the quote stays in place, so the next turn handles it as a bare
        // quote.
        if (i < line.size() && line[i] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(backslashes, '\\');
        }
      } else if (line[i] == '"') {
        // Inside quotes a doubled quote is one literal quote.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += line[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

CommandLineFlags command_line_flags(std::span<const std::string> arguments) {
  CommandLineFlags flags;
  std::string joined;
  for (const std::string& raw : arguments) {
    const std::string argument = ascii_lower(raw);
    // -enc and -encodedcommand, 15 characters, fit; -ec lacks the nc.
    if ((argument.starts_with("-e") && argument.size() <= 16 && contains(argument, "nc")) ||
        argument == "/encodedcommand")
      flags.encoded_command = true;
    if (contains(argument, "hidden")) flags.hidden = true;
    if (contains(argument, "bypass") || contains(argument, "unrestricted")) flags.policy_bypass = true;
    if (contains(argument, "downloadstring") || contains(argument, "downloadfile") ||
        contains(argument, "invoke-webrequest") || contains(argument, "iwr ") || argument.starts_with("http://") ||
        argument.starts_with("https://"))
      flags.remote_fetch = true;
    // Compares addresses, not text, so a later argument equal to the first one still gets its
    // blank.
    if (&raw != &arguments.front()) joined += ' ';
    joined += argument;
  }
  // The single blank put between arguments lets a phrase match however widely the line was spaced.
  for (std::string_view phrase : kRecoveryTampering) {
    if (contains(joined, phrase)) {
      flags.recovery_tampering = true;
      break;
    }
  }
  return flags;
}

CommandLineFlags command_line_flags_of(std::string_view command_line) {
  return command_line_flags(split_command_line(command_line));
}

}  // namespace quorv::organs
