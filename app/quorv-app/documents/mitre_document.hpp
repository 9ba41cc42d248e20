#pragma once
// The MITRE ATT&CK coverage: the record the page shows and the Markdown
// document, both from the table the guard's --mitre prints.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorv::documents {

struct MitreLine {
  std::string technique;
  std::string nom;
  std::string tactique;
  std::string organe;
  std::string portee;         // the scope's catalogue key
  std::string ce_qu_on_voit;  // French, for a reader without the catalogue text of `cle`
  std::string cle;            // "mitre.see.<organ>.<technique>"
};

struct MitreWithoutTechnique {
  std::string organe;
  std::string raison;  // French, for a reader without the catalogue text of `cle`
  std::string cle;     // "mitre.why.<organ>"
};

struct MitreCoverage {
  std::uint64_t correspondances = 0;
  std::uint64_t techniques = 0;  // distinct ids
  std::vector<MitreLine> lignes;
  std::vector<MitreWithoutTechnique> sans_technique;
};

MitreCoverage mitre_table();
nlohmann::ordered_json mitre_coverage_json(const MitreCoverage& coverage);

// The whole document in the language (unknown codes read as English), dated `generated_at`.
std::string mitre_document(std::string_view language, std::string_view generated_at);
// Dated now.
std::string mitre_document(std::string_view language);

}  // namespace quorv::documents
