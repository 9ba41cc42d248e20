#pragma once
// Giving back the earlier versions of the files a disowned program wrote:
// each file is looked for in the shadow copies of its own volume, newest copy
// first, and copied beside the current file under a name that says which copy
// it came from. Nothing is ever overwritten and no link is ever followed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "responses/volumes.hpp"
#include "substrate/state/shadow_copies.hpp"

namespace quorv::substrate {

struct Substrate;
class SubstratePlatform;

inline constexpr std::size_t RESTORE_FILE_LIMIT = 200;

// Unreadable: something may be there, but the system would not say what.
enum class EntryKind : std::uint8_t { Missing, File, Directory, Link, Unreadable };

// The file system as a restore sees it. On Windows the copies are the shadow
// copies; tests put folders in their place.
class RestoreFiles {
 public:
  virtual ~RestoreFiles() = default;
  // The drive-letter form of a path as the trace recorded it.
  virtual std::optional<responses::DosPath> dos_path(std::string_view path) = 0;
  // The root of copy n, ending in a backslash.
  virtual std::string copy_root(std::uint32_t n) = 0;
  // The drive ("C:") whose volume copy n is a copy of; none when unknown.
  virtual std::optional<std::string> copy_drive(std::uint32_t n) = 0;
  // What is at the path, the path's last part never followed: a symbolic
  // link or junction is a Link.
  virtual EntryKind entry_kind(const std::string& path) = 0;
  // Copies the regular file `from` (never through a link) to `to`, created
  // only when nothing is there; a copy that fails leaves no file behind.
  virtual bool copy_to_new(const std::string& from, const std::string& to) = 0;
};

// The restored copy's file name for copy n: "a.restaure-9.txt", "notes.restaure-9",
// ".bashrc.restaure-9"; none for a name without a stem.
std::optional<std::string> restored_copy_name(std::string_view file_name, std::uint32_t n);

// Restores at most RESTORE_FILE_LIMIT of the paths from the copies, newest
// (highest number) first, and counts what happened to each.
RestoreTally restore_from_copies(const std::vector<std::string>& paths, std::vector<std::uint32_t> copies,
                                 RestoreFiles& files);

// "3 / 5 (1 sans version, 0 hors borne, 1 intraduisibles)".
std::string restore_summary(const RestoreTally& tally);

// The restore of a disowned program's files, journalled in one event, its
// count added to the restored-files total. Nothing at all when it wrote nothing.
void restore_written_files(Substrate& s, SubstratePlatform& platform, const std::vector<std::string>& paths);

}  // namespace quorv::substrate
