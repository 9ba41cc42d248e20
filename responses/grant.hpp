#pragma once
// The consents' list of allowed programs, as far as remembering a program goes.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "responses/identity.hpp"

namespace quorv::responses {

enum class GrantScope { FileWriteBurst };

struct Grant {
  Identity identity;
  GrantScope scope = GrantScope::FileWriteBurst;
  std::string label;  // the program's name as given when the grant was made
  bool operator==(const Grant&) const = default;
};

// Interpreters and system tools that run anything they are told: allowing one
// would allow every script, so they are never remembered. Compared with the
// whole lower-cased program name.
inline constexpr std::array<std::string_view, 25> INTERPRETER_NAMES = {
    "cmd.exe",      "php.exe",      "pwsh.exe",      "curl.exe",       "wmic.exe",
    "node.exe",     "java.exe",     "ruby.exe",      "perl.exe",       "mshta.exe",
    "javaw.exe",    "python.exe",   "wscript.exe",   "cscript.exe",    "msbuild.exe",
    "wbadmin.exe",  "bcdedit.exe",  "pythonw.exe",   "rundll32.exe",   "regsvr32.exe",
    "certutil.exe", "vssadmin.exe", "bitsadmin.exe", "powershell.exe", "installutil.exe",
};

// Whether some grant has the same identity key.
bool identity_list_contains(const std::vector<Grant>& grants, const Identity& identity);

// Appends {identity, FileWriteBurst, name} unless the lower-cased name is an
// interpreter or the identity is already listed; true when appended.
bool remember_identity(std::vector<Grant>& grants, Identity identity, std::string_view name);

}  // namespace quorv::responses
