#include "organs/leftover_sweep.hpp"

#include "organs/directory_listing.hpp"
#include "organs/file_safety.hpp"
#include "organs/trap_list.hpp"
#include "organs/trap_names.hpp"
#include "organs/trap_recipes.hpp"
#include "sys/sha256.hpp"

namespace quorv::organs {
namespace fs = std::filesystem;

std::vector<fs::path> build_sweep_folders(const SweepRoots& roots) {
  std::vector<fs::path> folders;
  if (!roots.profile) return folders;
  const fs::path& profile = *roots.profile;
  const auto is_dir = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
  };
  for (const char* name : {"Documents", "Desktop", "Bureau", "Pictures", "Images", "Downloads", "Telechargements",
                           "Videos", "Music", "Musique"})
    folders.push_back(profile / name);
  for (const char* name : {"Documents", "Pictures", "Images"})
    if (is_dir(profile / name)) collect_subdirs(profile / name, 3, folders);
  for (const auto& app_data : {roots.roaming, roots.local})
    if (app_data && is_dir(*app_data)) collect_subdirs(*app_data, 4, folders);
  folders.push_back(profile);
  if (roots.local) {
    DirectoryListing packages = list_directory(*roots.local / "Packages");
    while (const auto package = next_readable_entry(packages)) {
      const fs::path cache = package->path() / "LocalCache" / "Roaming";
      if (!is_dir(cache)) continue;
      folders.push_back(cache);
      collect_subdirs(cache, 2, folders);
    }
  }
  if (roots.systemprofile && is_dir(*roots.systemprofile) && *roots.systemprofile != profile) {
    folders.push_back(*roots.systemprofile);
    for (const char* app_data : {"Roaming", "Local"}) {
      const fs::path folder = *roots.systemprofile / "AppData" / app_data;
      if (is_dir(folder)) collect_subdirs(folder, 2, folders);
    }
  }
  return folders;
}

std::size_t sweep_leftovers(const std::vector<fs::path>& folders, const LeftoverRules& rules) {
  std::size_t removed = 0;
  // Entries are taken one at a time with error codes: a folder whose listing
  // fails half-way gives what it listed, and the sweep goes on to the next.
  for (const fs::path& folder : folders) {
    DirectoryListing listing = list_directory(folder);
    while (const auto entry = next_readable_entry(listing)) {
      const fs::path& path = entry->path();
      if (rules.planted.contains(path)) continue;
      std::string name;
      std::string text;
      try {
        name = path.filename().string();
        text = path_text(path);
      } catch (const std::exception&) {
        continue;  // a name that is not valid text
      }
      const bool canary = has_canary_name_shape(name);
      const auto kind = decoy_kind_of_name(name);
      if (!canary && !kind) continue;
      // Traps are small; anything larger than one can be is not ours.
      const auto bytes = read_small_file_no_follow(path, canary ? kMaxCanaryBytes : kMaxDecoyBytes);
      if (!bytes) continue;
      const auto listed = rules.previous_traps.find(text);
      const bool listed_as_is =
          listed != rules.previous_traps.end() && sys::to_hex(sys::sha256(*bytes)) == listed->second;
      const bool made_by_us = canary ? is_canary_of_any_key(*bytes) : is_decoy_of_any_key(*kind, *bytes);
      if ((listed_as_is || made_by_us) && remove_file_no_follow(path)) ++removed;
    }
  }
  return removed;
}

std::vector<fs::path> unswept_listed_traps(const LeftoverRules& rules) {
  std::vector<fs::path> kept;
  for (const auto& [text, digest] : rules.previous_traps) {
    const fs::path path = path_from_text(text);
    if (rules.planted.contains(path)) continue;
    const auto bytes = read_small_file_no_follow(path, kMaxCanaryBytes);
    if (bytes && sys::to_hex(sys::sha256(*bytes)) == digest) kept.push_back(path);
  }
  return kept;
}

}  // namespace quorv::organs
