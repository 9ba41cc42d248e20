/*
 * Puts earlier versions of files back beside the current ones, taking them from numbered copies
 * through the RestoreFiles interface. restore_written_files serves the substrate: it hands the
 * paths and the known copy numbers to the platform, journals one event and adds to a running
 * total. restore_from_copies looks up the copies once, newest first, and tries each path within
 * the limit against them. A path is done at the first copy that yields a file. Running the restore
 * again reaches the next older copy, because the name made from the newer one is then taken.
 */
#include "reactions/shadow_restore.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "journal/text_lines.hpp"
#include "substrate/state/platform.hpp"
#include "substrate/state/substrate.hpp"

namespace quorv::substrate {
namespace {

struct CopyToTry {
  std::uint32_t number = 0;
  std::string root;
  std::optional<std::string> drive;
};

// Every folder of `folders` (a relative path) under `base`, each one a real
// folder and never a link or junction.
bool plain_folders(std::string_view base, std::string_view folders, RestoreFiles& files) {
  std::string path(base);
  // Checks the path one part at a time, since entry_kind leaves only the last part unfollowed: a
  // link higher up would go unnoticed in a single check of the full path. The base itself is not
  // checked.
  while (!folders.empty()) {
    const std::size_t separator = folders.find_first_of("\\/");
    const std::string_view part = folders.substr(0, separator);
    folders = separator == std::string_view::npos ? std::string_view() : folders.substr(separator + 1);
    if (part.empty()) continue;
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += part;
    if (files.entry_kind(path) != EntryKind::Directory) return false;
  }
  return true;
}

bool restore_one(const std::string& dos, const std::vector<CopyToTry>& copies, RestoreFiles& files) {
  const std::optional<std::string> drive = responses::drive_of(dos);
  const std::size_t colon = dos.find(":\\");
  const std::size_t separator = dos.find_last_of("\\/");
  if (!drive || colon == std::string::npos || separator < colon + 1) return false;
  const std::string_view name = std::string_view(dos).substr(separator + 1);
  // For "D:\Users\x\Documents\a.txt" colon is 1 and separator is 20, so this is the 17 characters
  // "Users\x\Documents". For "D:\c.txt" separator is 2 and there are no folders.
  const std::string_view folders =
      separator > colon + 2 ? std::string_view(dos).substr(colon + 2, separator - colon - 2) : std::string_view();
  // The folders on the live drive are checked once, before any copy: a link there would send the
  // restored file elsewhere.
  if (!plain_folders(std::string_view(dos).substr(0, colon + 2), folders, files)) return false;
  for (const CopyToTry& copy : copies) {
    // Another volume's copy may hold the same relative path: never taken.
    if (copy.drive != drive) continue;
    const std::optional<std::string> shadow = responses::shadow_path_for(dos, copy.root);
    if (!shadow || !plain_folders(copy.root, folders, files) || files.entry_kind(*shadow) != EntryKind::File) continue;
    const std::optional<std::string> restored_name = restored_copy_name(name, copy.number);
    if (!restored_name) continue;
    const std::string target = dos.substr(0, separator + 1) + *restored_name;
    // Anything but Missing gives up this copy, not the whole file: the next older copy has another
    // number and so another name.
    if (files.entry_kind(target) != EntryKind::Missing) continue;
    if (files.copy_to_new(*shadow, target)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> restored_copy_name(std::string_view file_name, std::uint32_t n) {
  if (file_name.empty() || file_name == "." || file_name == "..") return std::nullopt;
  // A leading dot starts the name, not an extension: ".bashrc" is all stem.
  const std::size_t dot = file_name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = has_extension ? file_name.substr(0, dot) : file_name;
  const std::string_view extension = has_extension ? file_name.substr(dot + 1) : std::string_view();
  if (!journal::is_valid_utf8(stem)) return std::nullopt;
  std::string name = std::string(stem) + ".restaure-" + std::to_string(n);
  // With n = 9, "a." loses its bare dot and gives "a.restaure-9"; an extension that is not UTF-8
  // is dropped the same way.
  if (!extension.empty() && journal::is_valid_utf8(extension)) name += "." + std::string(extension);
  return name;
}

RestoreTally restore_from_copies(const std::vector<std::string>& paths, std::vector<std::uint32_t> copies,
                                 RestoreFiles& files) {
  std::ranges::sort(copies, std::greater<>());
  std::vector<CopyToTry> newest_first;
  for (std::uint32_t n : copies) newest_first.push_back({n, files.copy_root(n), files.copy_drive(n)});

  RestoreTally tally;
  tally.files = paths.size();
  // Paths over the limit are counted but not tried: 250 paths leave 50 here. A path ends in
  // exactly one of the four counts, so together they add up to files.
  if (paths.size() > RESTORE_FILE_LIMIT) tally.beyond_limit = paths.size() - RESTORE_FILE_LIMIT;
  for (std::size_t i = 0; i < paths.size() && i < RESTORE_FILE_LIMIT; ++i) {
    const std::optional<responses::DosPath> dos = files.dos_path(paths[i]);
    if (!dos)
      ++tally.untranslatable;
    else if (restore_one(dos->path, newest_first, files))
      ++tally.restored;
    else
      ++tally.no_version;
  }
  return tally;
}

std::string restore_summary(const RestoreTally& tally) {
  return std::to_string(tally.restored) + " / " + std::to_string(tally.files) + " (" +
         std::to_string(tally.no_version) + " sans version, " + std::to_string(tally.beyond_limit) + " hors borne, " +
         std::to_string(tally.untranslatable) + " intraduisibles)";
}

void restore_written_files(Substrate& s, SubstratePlatform& platform, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  const std::vector<std::uint32_t>& copies = s.state.shadows.indices;
  if (copies.empty()) {
    journal_response(s.journal, s.mesh.tick, "event.rollback_impossible", canal::kNotice, std::to_string(paths.size()));
    return;
  }
  const RestoreTally tally = platform.restore_files(paths, copies);
  journal_response(s.journal, s.mesh.tick, tally.restored > 0 ? "event.rollback_done" : "event.rollback_nothing",
                   canal::kNormal, restore_summary(tally));
  std::uint64_t& total = s.state.restored_total;
  // Comparing with the room left avoids a sum that would wrap; the total stays at its maximum
  // instead.
  total = tally.restored > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                             : total + tally.restored;
}

}  // namespace quorv::substrate
