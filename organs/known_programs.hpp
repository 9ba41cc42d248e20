#pragma once
// Well-known programs whose file activity is expected once their publisher
// proves them, and how often this station has seen a program.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/seal.hpp"

namespace quorv::organs {

enum class ProgramFamily : std::uint8_t { browser = 0, code_editor = 1, windows = 2, sync = 3, none = 0xff };

// "trust.family.browser" ...; empty for none.
std::string_view program_family_key(ProgramFamily family);

struct KnownProgram {
  std::string_view file_name;  // lower case
  std::vector<std::string_view> publishers;
  ProgramFamily family;
};

extern const std::array<KnownProgram, 25> KNOWN_PROGRAMS;

// The family of a program by its file name. `system_program` is whether its
// process runs a Microsoft-signed file of the Windows system folders; `signer`
// is its file's verified signer, if any. Shells and scripting tools are never
// known programs.
ProgramFamily known_program(std::string_view file_name, bool system_program, const std::optional<std::string>& signer);

// How often this station has seen a program: by pseudonym in the vault's
// map when a vault is loaded, else by name as given in the memory of this run.
std::uint32_t program_familiarity(const std::map<std::string, std::uint32_t>* vault_programs,
                                  const state::InstallKey& install_key,
                                  const std::map<std::string, std::uint32_t>& familiarite, std::string_view name);

}  // namespace quorv::organs
