/*
 * Copies the `textes` tables of techniques, and of organs without one, into a MitreCoverage, then
 * renders such a record as ordered JSON or as a Markdown document in a chosen language. The JSON
 * path takes the record from its caller, while the document path builds its own through
 * mitre_table on each call, so nothing is kept between calls. Labels in the document are looked up
 * by catalogue key, and the keys stored in the record serve the rows of its last table.
 */
#include "app/quorv-app/documents/mitre_document.hpp"

#include "app/quorv-app/documents/document_header.hpp"
#include "journal/timestamp.hpp"
#include "textes/catalogue.hpp"
#include "textes/mitre_coverage.hpp"

namespace quorv::documents {

using textes::lookup_text;

MitreCoverage mitre_table() {
  MitreCoverage coverage;
  for (const textes::MitreRow& row : textes::MITRE_ROWS) {
    const std::string organ(row.organ);
    const std::string technique(row.technique);
    // The seven values fill MitreLine by position and all are strings, so a swapped pair would
    // still compile: keep this order in step with the struct. The last one joins organ and
    // technique, which lets one technique have a separate explanation for each organ.
    coverage.lignes.push_back({technique, std::string(row.technique_name), std::string(row.tactic), organ,
                               std::string(textes::mitre_scope_key(row.scope)), std::string(row.seen),
                               "mitre.see." + organ + "." + technique});
  }
  for (const textes::OrganWithoutTechnique& row : textes::ORGANS_WITHOUT_TECHNIQUE)
    coverage.sans_technique.push_back(
        {std::string(row.organ), std::string(row.reason), "mitre.why." + std::string(row.organ)});
  // Counts rows, so a technique listed for two organs adds two here but only one to `techniques`.
  coverage.correspondances = textes::MITRE_ROWS.size();
  coverage.techniques = textes::distinct_technique_count();
  return coverage;
}

nlohmann::ordered_json mitre_coverage_json(const MitreCoverage& coverage) {
  // Made an array up front so that an empty coverage gives [] and not null. Each braced list of
  // string-led pairs below becomes one object.
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const MitreLine& line : coverage.lignes)
    lines.push_back({{"technique", line.technique},
                     {"nom", line.nom},
                     {"tactique", line.tactique},
                     {"organe", line.organe},
                     {"portee", line.portee},
                     {"ce_qu_on_voit", line.ce_qu_on_voit},
                     {"cle", line.cle}});
  nlohmann::ordered_json without = nlohmann::ordered_json::array();
  for (const MitreWithoutTechnique& organ : coverage.sans_technique)
    without.push_back({{"organe", organ.organe}, {"raison", organ.raison}, {"cle", organ.cle}});
  nlohmann::ordered_json reply;
  reply["correspondances"] = coverage.correspondances;
  reply["techniques"] = coverage.techniques;
  reply["lignes"] = std::move(lines);
  reply["sans_technique"] = std::move(without);
  return reply;
}

std::string mitre_document(std::string_view language, std::string_view generated_at) {
  const MitreCoverage coverage = mitre_table();
  const auto text = [language](std::string_view key) { return lookup_text(language, key); };
  const auto scope_line = [&](std::string_view scope_key, std::string_view explanation_key) {
    return "- " + lookup_text(language, "doc.label_value", {"**" + text(scope_key) + "**", text(explanation_key)}) +
           "\n";
  };

  std::string out = document_header(language, "mitre.title", generated_at);
  out += "**" +
         lookup_text(language, "doc.mitre_counts",
                     {std::to_string(coverage.correspondances), std::to_string(coverage.techniques),
                      std::to_string(coverage.sans_technique.size())}) +
         "**\n\n";
  out += "## " + text("doc.mitre_read_title") + "\n\n";
  out += text("doc.mitre_read") + "\n\n";
  out += scope_line("mitre.scope_observed", "doc.scope_observed_text");
  out += scope_line("mitre.scope_consequence", "doc.scope_consequence_text");
  out += scope_line("mitre.scope_partial", "doc.scope_partial_text");
  out += "\n";
  out += lookup_text(language, "doc.mitre_uncovered", {"`bancs\\limites.md`"}) + "\n\n";
  out += "## " + text("doc.mitre_table_title") + "\n\n";
  // This table comes straight from `textes`; `coverage` supplies only the counts above and the
  // rows of the table below.
  out += textes::mitre_table_text(language);
  out += "\n## " + text("mitre.without_title") + "\n\n";
  out += text("mitre.without_explain") + "\n\n";
  // The separator row needs as many cells as the header, two here. The cell texts below are
  // escaped because a raw pipe would start another column.
  out += "| " + text("doc.col_sensor") + " | " + text("doc.col_role") + " |\n|---|---|\n";
  for (const MitreWithoutTechnique& organ : coverage.sans_technique)
    out += "| " + textes::escape_table_cell(text("organ." + organ.organe)) + " | " +
           textes::escape_table_cell(text(organ.cle)) + " |\n";
  out += "\n## " + text("doc.check_title") + "\n\n";
  out += text("doc.mitre_check") + "\n\n";
  // Shows the normalized code, not the caller's `language` as given.
  out += "```\nquorv-guard.exe --mitre " + std::string(textes::normalize_language(language)) + "\n```\n\n";
  out += text("doc.mitre_tests") + "\n";
  return out;
}

std::string mitre_document(std::string_view language) {
  return mitre_document(language, journal::at_text(journal::now_ms()));
}

}  // namespace quorv::documents
