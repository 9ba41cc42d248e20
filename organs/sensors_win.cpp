/*
 * Runs the sensors' start-up on Windows and gathers the outcome in one Organes. The order carries
 * the logic: the vault gives the trap key, the key allows planting, the planted paths shield this
 * run's traps from the sweep and fill the trace's watch list, and the trace's outcome goes into
 * the diagnostic file. A step that fails leaves its field empty or at its default, and the
 * following steps cope with that.
 */
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "organs/console_user.hpp"
#include "organs/console_user_rights.hpp"
#include "organs/file_safety.hpp"
#include "organs/leftover_sweep.hpp"
#include "organs/own_facts.hpp"
#include "organs/sensors.hpp"
#include "organs/startup_diagnostic.hpp"
#include "organs/trap_list.hpp"
#include "sys/data_dir.hpp"
#include "sys/own_program.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a first run, with no trap list yet,
// needs no special case.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps two failures apart: a key that does not open gives Unknown, a value that cannot be read
// gives Off. Data longer than four bytes makes the query fail and so counts as unreadable.
LsaProtection read_lsa_protection() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Lsa", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return lsa_protection_from(false, std::nullopt);
  DWORD value = 0;
  DWORD size = sizeof(value);
  const bool read =
      RegQueryValueExW(key, L"RunAsPPL", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return lsa_protection_from(true, read ? std::optional<std::uint32_t>(value) : std::nullopt);
}

// Best effort: without a usable data folder, or when the write fails, the start-up goes on without
// the file.
void write_startup_diagnostic(const std::optional<std::string>& trace_failure,
                              const std::optional<std::string>& traps_failure) {
  const auto folder = sys::data_dir();
  if (!folder) return;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return;
  (void)replace_file_no_follow(
      *folder / "demarrage.txt",
      startup_diagnostic_text(token_elevation(GetCurrentProcess()), integrity_level(), trace_failure, traps_failure));
}

}  // namespace

Organes demarrer_organes(const std::optional<fs::path>& journal_folder) {
  Organes organes;
  organes.vault = state::open_vault(journal_folder);
  organes.install_key = traps_key(organes.vault, state::system_vault_env().random_bytes);

  // The previous run's trap list proves which leftovers are ours; read it
  // before this run's list replaces it.
  std::map<std::string, std::string> previous_traps;
  if (const auto folder = sys::data_dir()) previous_traps = parse_trap_list(read_text(*folder / "pieges.txt"));

  std::set<fs::path> planted;
  // Nothing is planted without a key, nor when the vault's baseline has pieges_retires set. Both
  // lists then stay empty, and so does the `planted` set given to the sweep.
  if (organes.install_key && !(organes.vault && organes.vault->baseline.pieges_retires)) {
    organes.canaries = plant_canaris(*organes.install_key, &organes.linked_trap_names);
    // Declared after plant_canaris and alive to the end of the block, so it spans write_leurres
    // but not the planting of the canaries.
    ConsoleUserRights rights;
    // The decoy folders are worked out from the canaries, so the canaries must be planted first.
    organes.decoys = write_leurres(*organes.install_key, decoy_folders(organes.canaries), &organes.linked_trap_names);
  }
  for (const fs::path& path : trap_paths(organes.canaries, organes.decoys)) planted.insert(path);

  std::vector<fs::path> unswept;
  SweepRoots roots;
  roots.profile = trap_profile_folder();
  // No profile folder means no sweep at all; `unswept` then stays empty.
  if (roots.profile) {
    roots.roaming = console_roaming_folder();
    roots.local = console_local_folder();
    if (const auto system_root = environment_folder(L"SystemRoot"))
      roots.systemprofile = *system_root / "System32" / "config" / "systemprofile";
    LeftoverRules rules;
    rules.planted = planted;
    rules.previous_traps = std::move(previous_traps);
    ConsoleUserRights rights;
    sweep_leftovers(build_sweep_folders(roots), rules);
    // Asked after the sweep, with the same rules, so that it reports what the sweep left behind.
    unswept = unswept_listed_traps(rules);
  }

  std::vector<fs::path> listed = trap_paths(organes.canaries, organes.decoys);
  // Listed traps that are still on disk go into the new list too. Were they dropped, the next run
  // could no longer prove that they are ours.
  listed.insert(listed.end(), unswept.begin(), unswept.end());
  write_pieges_list(listed);

  auto trace =
      start_kernel_trace(*system_trace_control(),
                         std::make_shared<const TraceWatchList>(trace_watch_list(organes.canaries, organes.decoys)));
  // Exactly one of trace and trace_failure is set from here on.
  if (trace)
    organes.trace = std::move(*trace);
  else
    organes.trace_failure = trace.error();
  write_startup_diagnostic(
      organes.trace_failure,
      organes.install_key ? std::nullopt : std::optional<std::string>("aucun octet aleatoire pour leur cle"));

  organes.distress = distress_from_settings(organes.vault ? organes.vault->baseline.distress_combo : std::nullopt);
  if (const auto self = sys::own_program_path()) organes.own_programs = own_program_paths(*self);
  organes.lsa = read_lsa_protection();
  return organes;
}

}  // namespace quorv::organs
