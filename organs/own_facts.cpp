/*
 * Gathers the file names the guard's own programs bear: the executable's own name first, then each
 * known console that exists in the same folder, none twice.
 */
#include "organs/own_facts.hpp"

#include <algorithm>

#include "sys/utf.hpp"

namespace quorv::organs {

std::vector<std::string> own_program_paths(const std::filesystem::path& guard_executable) {
  std::vector<std::string> names;
  if (guard_executable.has_filename()) names.push_back(sys::path_utf8(guard_executable.filename()));
  for (const char* console : {"Quorvane.exe", "quorv-app.exe"}) {
    std::error_code ec;
    // With ec a failed lookup counts as absent instead of throwing.
    const bool present = std::filesystem::exists(guard_executable.parent_path() / console, ec) && !ec;
    if (present && std::ranges::find(names, console) == names.end()) names.push_back(console);
  }
  return names;
}

}  // namespace quorv::organs
