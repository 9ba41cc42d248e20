/*
 * Sorts a program into a family from its file name, whether it belongs to the system and who
 * signed it, and looks up how familiar a program name is. The family check runs in a fixed order:
 * names that are never known are turned away first, then system programs are accepted, and only
 * then does the signer have to match the table. The familiarity lookup is separate and reads one
 * of two maps, depending on whether a vault map is given.
 */
#include "organs/known_programs.hpp"

#include <algorithm>

#include "state/pseudonym.hpp"

namespace quorv::organs {
namespace {

// Entries have to be in lower case, because the name is lowered before it is searched here. Being
// listed outweighs both the system flag and a matching signer.
constexpr std::array<std::string_view, 35> kNeverKnown = {
    "powershell.exe", "powershell_ise.exe", "pwsh.exe",     "cmd.exe",     "wscript.exe",  "cscript.exe",
    "mshta.exe",      "rundll32.exe",       "regsvr32.exe", "wmic.exe",    "certutil.exe", "bitsadmin.exe",
    "msbuild.exe",    "installutil.exe",    "regasm.exe",   "regsvcs.exe", "forfiles.exe", "schtasks.exe",
    "msiexec.exe",    "vssadmin.exe",       "wbadmin.exe",  "bcdedit.exe", "cipher.exe",   "diskshadow.exe",
    "robocopy.exe",   "xcopy.exe",          "takeown.exe",  "icacls.exe",  "attrib.exe",   "cmstp.exe",
    "odbcconf.exe",   "msxsl.exe",          "hh.exe",       "curl.exe",    "tar.exe"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Changes ASCII letters only; bytes of a UTF-8 sequence pass through as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Texts of different lengths are unequal, so a publisher that merely begins with an expected one
  // does not match.
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// File names have to be in lower case, since they are compared with a lowered name as they stand;
// publishers may use either case. A new row also needs the array size raised, or it will not
// compile.
const std::array<KnownProgram, 25> KNOWN_PROGRAMS = {{
    {"chrome.exe", {"Google LLC"}, ProgramFamily::browser},
    {"msedge.exe", {"Microsoft Corporation"}, ProgramFamily::browser},
    {"msedgewebview2.exe", {"Microsoft Corporation"}, ProgramFamily::browser},
    {"firefox.exe", {"Mozilla Corporation"}, ProgramFamily::browser},
    {"brave.exe", {"Brave Software, Inc."}, ProgramFamily::browser},
    {"opera.exe", {"Opera Norway AS"}, ProgramFamily::browser},
    {"vivaldi.exe", {"Vivaldi Technologies AS"}, ProgramFamily::browser},
    {"code.exe", {"Microsoft Corporation"}, ProgramFamily::code_editor},
    {"devenv.exe", {"Microsoft Corporation"}, ProgramFamily::code_editor},
    {"antigravity ide.exe", {"Google LLC"}, ProgramFamily::code_editor},
    {"antigravity.exe", {"Google LLC"}, ProgramFamily::code_editor},
    {"language_server_windows_x64.exe", {"Google LLC"}, ProgramFamily::code_editor},
    {"cursor.exe", {"Anysphere, Inc."}, ProgramFamily::code_editor},
    {"idea64.exe", {"JetBrains s.r.o."}, ProgramFamily::code_editor},
    {"pycharm64.exe", {"JetBrains s.r.o."}, ProgramFamily::code_editor},
    {"webstorm64.exe", {"JetBrains s.r.o."}, ProgramFamily::code_editor},
    {"rustrover64.exe", {"JetBrains s.r.o."}, ProgramFamily::code_editor},
    {"clion64.exe", {"JetBrains s.r.o."}, ProgramFamily::code_editor},
    {"rider64.exe", {"JetBrains s.r.o."}, ProgramFamily::code_editor},
    {"goland64.exe", {"JetBrains s.r.o."}, ProgramFamily::code_editor},
    {"phpstorm64.exe", {"JetBrains s.r.o."}, ProgramFamily::code_editor},
    {"sublime_text.exe", {"Sublime HQ Pty Ltd"}, ProgramFamily::code_editor},
    {"onedrive.exe", {"Microsoft Corporation"}, ProgramFamily::sync},
    {"onedrive.sync.service.exe", {"Microsoft Corporation"}, ProgramFamily::sync},
    {"filecoauth.exe", {"Microsoft Corporation"}, ProgramFamily::sync},
}};

std::string_view program_family_key(ProgramFamily family) {
  switch (family) {
    case ProgramFamily::browser: return "trust.family.browser";
    case ProgramFamily::code_editor: return "trust.family.code_editor";
    case ProgramFamily::windows: return "trust.family.windows";
    case ProgramFamily::sync: return "trust.family.sync";
    case ProgramFamily::none: break;
  }
  // Reached for none, and for a value outside the enumeration: the key is then empty.
  return {};
}

ProgramFamily known_program(std::string_view file_name, bool system_program, const std::optional<std::string>& signer) {
  const std::string_view trimmed = trim(file_name);
  if (trimmed.empty()) return ProgramFamily::none;
  // A copy, because the trimmed view still points into the caller's text; " CMD.exe " becomes
  // cmd.exe for both lookups below.
  std::string name(trimmed);
  for (char& c : name) c = lower(c);
  // Has to stay ahead of the system check, or the cmd.exe that ships with Windows would come out
  // as a known program.
  if (std::ranges::find(kNeverKnown, name) != kNeverKnown.end()) return ProgramFamily::none;
  if (system_program) return ProgramFamily::windows;
  // Past this point a name alone proves nothing: chrome.exe without a signer belongs to no family.
  if (!signer) return ProgramFamily::none;
  const std::string_view publisher = trim(*signer);
  for (const KnownProgram& row : KNOWN_PROGRAMS) {
    // A row whose publishers do not match does not end the search, so a file name may have several
    // rows.
    if (row.file_name != name) continue;
    for (std::string_view expected : row.publishers)
      if (equal_ignoring_case(publisher, expected)) return row.family;
  }
  return ProgramFamily::none;
}

std::uint32_t program_familiarity(const std::map<std::string, std::uint32_t>* vault_programs,
                                  const state::InstallKey& install_key,
                                  const std::map<std::string, std::uint32_t>& familiarite, std::string_view name) {
  // A vault map that is given but empty is still the one used: there is no falling back to the
  // other, and the answer is 0.
  const std::map<std::string, std::uint32_t>& memory = vault_programs ? *vault_programs : familiarite;
  // The key has to suit the map chosen above: pseudonyms for the vault, plain names otherwise. The
  // name is used exactly as passed, neither trimmed nor lowered here.
  const std::string key = vault_programs ? state::program_pseudonym(install_key, name) : std::string(name);
  const auto found = memory.find(key);
  return found == memory.end() ? 0 : found->second;
}

}  // namespace quorv::organs
