#pragma once
// The start-up diagnostic file "demarrage.txt": the guard's rights and whether
// the kernel trace runs, with nothing personal in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::organs {

enum class TokenElevation : std::uint8_t { Standard = 0, Elevated = 1, Unknown = 2 };

// Elevated, or running at integrity level 0x3000 (high) or above.
bool has_administrator_rights(TokenElevation elevation, std::optional<std::uint32_t> integrity);

// "non fiable", "bas", "moyen", "eleve" or "systeme" for an integrity level.
std::string_view integrity_label(std::uint32_t level);

// The whole file, nine lines each ending in "\n", and a tenth when the traps
// could not be planted. `trace_failure` is none when the trace session runs,
// `traps_failure` none unless the traps had no key.
std::string startup_diagnostic_text(TokenElevation elevation, std::optional<std::uint32_t> integrity,
                                    const std::optional<std::string>& trace_failure,
                                    const std::optional<std::string>& traps_failure);

}  // namespace quorv::organs
