/*
 * Binds the export tasks to the Windows dialog, journal look-up and clock, and finds the guard
 * program through the folder of the running console.
 */
#include <windows.h>

#include "app/quorv-app/exports/export_tasks.hpp"
#include "app/quorv-app/exports/folder_picker.hpp"
#include "journal/journal_folder.hpp"
#include "journal/timestamp.hpp"
#include "sys/own_program.hpp"

namespace quorv::exports {

bool copy_guard_exe(const std::filesystem::path& dossier_folder) {
  const std::optional<std::filesystem::path> console = sys::own_program_path();
  // Without a known program path there is no folder to look in, so the copy counts as not made.
  if (!console || !console->has_parent_path()) return false;
  return copy_tool_file(console->parent_path() / kGuardProgram, dossier_folder);
}

ExportEffects system_export_effects() {
  // Designated initialisers must keep the order in which ExportEffects declares its fields.
  return ExportEffects{.pick_folder = pick_destination_folder,
                       .journal_folder = journal::find_journal_dir,
                       .now_ms = journal::now_ms,
                       .copy_tool = copy_guard_exe};
}

}  // namespace quorv::exports
