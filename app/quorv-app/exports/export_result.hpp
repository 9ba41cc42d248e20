#pragma once
// The replies of the export commands.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace quorv::exports {

// The reply of the MITRE, report and dossier exports.
struct ExportResult {
  bool ok = false;
  std::string key;
  std::string path;  // the written file or dossier folder; empty when nothing was written
  std::uint64_t entries = 0;
  std::string seal;  // dossier: the chain's text, or a failed write's error text; why the journal was not read
  bool sealed = false;
  std::string fingerprint;  // SHA-256 in lower-case hexadecimal, or empty
  bool tool = false;        // the dossier holds a copy of the guard program
};

// The reply of the journal copy: no fingerprint, no tool.
struct JournalExportResult {
  bool ok = false;
  std::string key;
  std::string path;
  std::uint64_t entries = 0;
  std::string seal;  // the copy's chain text, or a failed write's error text; why the journal was not read
  bool sealed = false;
};

inline constexpr std::string_view kExportCancelled = "export.cancelled";
// A journal folder that is there but cannot be read: the reason, the console's
// own text, goes in `seal`, and the page says it as the journal's tabs do.
inline constexpr std::string_view kJournalUnreadable = "logread.failed";

// No folder chosen, or the task ended without a result.
ExportResult cancelled_export();
JournalExportResult cancelled_journal_export();

nlohmann::ordered_json export_result_json(const ExportResult& result);
nlohmann::ordered_json export_result_json(const JournalExportResult& result);

}  // namespace quorv::exports
