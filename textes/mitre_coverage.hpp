#pragma once
// Which of the guard's organs sees which MITRE ATT&CK technique, and which
// organs map to none. One table for the guard's --mitre and the console's
// coverage document; the texts around it come from the catalogue.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "textes/catalogue.hpp"

namespace quorv::textes {

enum class MitreScope : std::uint8_t { observed = 0, consequence = 1, partial = 2 };

struct MitreRow {
  std::string_view organ;           // catalogue word: "organ." + organ, "mitre.see." +
                                    // organ + "." + technique
  std::string_view technique;       // ATT&CK id
  std::string_view technique_name;  // the ATT&CK name, never translated
  std::string_view tactic;          // ATT&CK id
  MitreScope scope;
  std::string_view seen;  // French: what the organ observes of it, where the catalogue lacks a text
};

// An organ that serves the product's own work and maps to no technique.
struct OrganWithoutTechnique {
  std::string_view organ;
  std::string_view reason;  // French: what the organ does, where the catalogue lacks a text
};

extern const std::array<MitreRow, 25> MITRE_ROWS;
extern const std::array<OrganWithoutTechnique, 7> ORGANS_WITHOUT_TECHNIQUE;

// "mitre.scope_observed", "mitre.scope_consequence", "mitre.scope_partial".
std::string_view mitre_scope_key(MitreScope scope);

// Distinct technique ids among the rows (a technique several organs see counts
// once).
std::size_t distinct_technique_count();

// A text made safe for one Markdown table cell: every "|" becomes "\|", and
// CR, LF and the other control characters become spaces, so a program or
// extension name cannot end the cell or the row.
std::string escape_table_cell(std::string_view text);

// The coverage as a Markdown table: header, separator, one row per mapping,
// the looked-up cells escaped.
std::string mitre_table_text(const TextCatalogue& catalogue, std::string_view language);
std::string mitre_table_text(std::string_view language);

}  // namespace quorv::textes
