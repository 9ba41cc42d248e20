#pragma once
// Which of the guard's organs sees which MITRE ATT&CK technique, and which
// organs map to none. One table for the guard's --mitre and the console's
// coverage document; the texts around it come from the catalogue.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorv::textes {

enum class MitreScope : std::uint8_t { observed = 0, consequence = 1, partial = 2 };

struct MitreRow {
  std::string_view organ;           // catalogue word: "organ." + organ, "mitre.see." +
                                    // organ + "." + technique
  std::string_view technique;       // ATT&CK id
  std::string_view technique_name;  // the ATT&CK name, never translated
  std::string_view tactic;          // ATT&CK id
  MitreScope scope;
};

extern const std::array<MitreRow, 25> MITRE_ROWS;
extern const std::array<std::string_view, 7> ORGANS_WITHOUT_TECHNIQUE;

// "mitre.scope_observed", "mitre.scope_consequence", "mitre.scope_partial".
std::string_view mitre_scope_key(MitreScope scope);

// Distinct technique ids among the rows (a technique several organs see counts
// once).
std::size_t distinct_technique_count();

}  // namespace quorv::textes
