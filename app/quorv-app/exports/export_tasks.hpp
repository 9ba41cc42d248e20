#pragma once
// The bodies of the four exports: choose a folder, build the document, write
// it, reply. Each runs whole on a blocking thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/quorv-app/exports/export_result.hpp"
#include "app/quorv-app/exports/incident_dossier.hpp"
#include "journal/journal_folder.hpp"

namespace quorv::exports {

// What the exports take from the system, replaced in tests.
struct ExportEffects {
  std::function<std::optional<std::filesystem::path>(std::string_view titre)> pick_folder;
  // The journal folder, never created by the console; none when it does not
  // exist, the reason when what is there cannot be read.
  std::function<journal::FoundJournalDir()> journal_folder;
  std::function<std::uint64_t()> now_ms;
  ToolCopier copy_tool;
};

// The console's own: the folder dialog, the machine's journal folder, the
// system clock, the guard program beside the console.
ExportEffects system_export_effects();

// The dossier's window start for `heures` before `now_ms`: none for 0 (the
// whole journal), 0 when the span reaches back before 1970.
std::optional<std::uint64_t> dossier_window_start(std::uint64_t heures, std::uint64_t now_ms);

ExportResult export_mitre_task(const ExportEffects& effects, std::string_view titre, std::string_view langue);
ExportResult export_rapport_task(const ExportEffects& effects, std::string_view titre, std::string_view langue,
                                 std::uint64_t jours);
JournalExportResult export_journal_task(const ExportEffects& effects, std::string_view titre, std::string_view langue);
ExportResult export_dossier_task(const ExportEffects& effects, std::optional<std::uint64_t> window_start,
                                 std::string_view titre, std::string_view langue);

}  // namespace quorv::exports
