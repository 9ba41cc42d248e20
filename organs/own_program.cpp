/*
 * Recognises the program's own processes by name, and its console's browser by name and by the
 * profile folder on the command line. Comparisons fold ASCII case only, so they do not depend on
 * the locale.
 */
#include <algorithm>

#include "organs/command_line.hpp"
#include "organs/process_table.hpp"
#include "sys/console_folders.hpp"

namespace quorv::organs {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Brings spellings of one folder together: "C:/Data/" and "c:\data" both become "c:\data".
std::string folder_form(std::string_view path) {
  std::string form(path);
  for (char& c : form) c = c == '/' ? '\\' : lower(c);
  while (form.ends_with('\\')) form.pop_back();
  return form;
}

}  // namespace

bool is_own_program(const std::vector<std::string>& own_programs, std::string_view process_name) {
  return std::ranges::any_of(own_programs, [&](const std::string& own) {
    return std::ranges::equal(own, process_name, [&](char a, char b) { return lower(a) == lower(b); });
  });
}

bool is_console_browser(std::string_view process_name) {
  constexpr std::string_view kEdge = "msedge.exe";
  // Only the process name is folded, so kEdge must stay in lower case.
  return std::ranges::equal(process_name, kEdge, [](char a, char b) { return lower(a) == b; });
}

bool names_console_browser_profile(std::string_view command_line) {
  constexpr std::string_view kProfileSwitch = "--user-data-dir=";
  // The leading backslash makes the match start at a whole folder name, not in the middle of one.
  const std::string profile =
      folder_form("\\" + std::string(sys::kConsoleDataFolder) + "\\" + std::string(sys::kConsoleBrowserProfile));
  // The browser takes the last of a repeated switch.
  bool console_profile = false;
  for (const std::string& argument : split_command_line(command_line)) {
    const std::string form = folder_form(argument);
    // Assigned, not or-ed: a later switch naming another folder undoes an earlier match.
    if (form.starts_with(kProfileSwitch)) console_profile = form.ends_with(profile);
  }
  return console_profile;
}

}  // namespace quorv::organs
