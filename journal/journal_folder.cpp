/*
 * Chooses the journal folder's path purely as text, reaching the environment and the disk only
 * through the two callbacks it is given. Nothing is created here.
 */
#include "journal/journal_folder.hpp"

namespace quorv::journal {
namespace {

std::string joined(std::string base, std::string_view tail) {
  // A separator is added only when missing, so "D:\PD" and "D:\PD\" give the same path.
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base.push_back('\\');
  base += tail;
  return base;
}

}  // namespace

std::optional<std::string> journal_folder_path(
    const std::function<std::optional<std::string>(const char* name)>& variable,
    const std::function<bool(const std::string& path)>& plain_directory) {
  std::optional<std::string> base;
  for (const char* name : {"ProgramData", "ALLUSERSPROFILE"}) {
    std::optional<std::string> value = variable(name);
    // A variable that is set but empty counts as unset, and the next one is tried.
    if (value && !value->empty()) {
      base = std::move(value);
      break;
    }
  }
  if (!base) {
    if (std::optional<std::string> drive = variable("SystemDrive"); drive && !drive->empty()) {
      while (!drive->empty() && (drive->back() == '\\' || drive->back() == '/')) drive->pop_back();
      base = *drive + "\\ProgramData";
    }
  }
  // Only this last fallback is checked on disk; paths taken from variables are returned unchecked.
  if (!base && plain_directory("C:\\ProgramData")) base = "C:\\ProgramData";
  if (!base) return std::nullopt;
  return joined(*base, "Quorvane\\journal");
}

}  // namespace quorv::journal
