/*
 * Builds the cancelled replies and turns both kinds of reply into JSON objects.
 */
#include "app/quorv-app/exports/export_result.hpp"

namespace quorv::exports {

// Fields not named keep their defaults, so ok is false and path is empty.
ExportResult cancelled_export() { return ExportResult{.key = std::string(kExportCancelled)}; }

JournalExportResult cancelled_journal_export() { return JournalExportResult{.key = std::string(kExportCancelled)}; }

nlohmann::ordered_json export_result_json(const ExportResult& result) {
  // ordered_json keeps this order in the output, and the tests compare the dumped text exactly.
  // dump() throws on a string that is not UTF-8, so the strings put in the reply must be UTF-8.
  return {{"ok", result.ok},
          {"key", result.key},
          {"path", result.path},
          {"entries", result.entries},
          {"seal", result.seal},
          {"sealed", result.sealed},
          {"fingerprint", result.fingerprint},
          {"tool", result.tool}};
}

nlohmann::ordered_json export_result_json(const JournalExportResult& result) {
  return {{"ok", result.ok},           {"key", result.key},   {"path", result.path},
          {"entries", result.entries}, {"seal", result.seal}, {"sealed", result.sealed}};
}

}  // namespace quorv::exports
