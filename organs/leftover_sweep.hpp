#pragma once
// Removing trap files that earlier runs left behind in the user's folders.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorv::organs {

// Where leftovers are looked for. Absent roots contribute nothing.
struct SweepRoots {
  std::optional<std::filesystem::path> profile;
  std::optional<std::filesystem::path> roaming;        // the console user's roaming application data
  std::optional<std::filesystem::path> local;          // the console user's local application data
  std::optional<std::filesystem::path> systemprofile;  // %SystemRoot%\System32\config\systemprofile
};

std::vector<std::filesystem::path> build_sweep_folders(const SweepRoots& roots);

inline constexpr std::size_t kMaxCanaryBytes = 10208;
inline constexpr std::size_t kMaxDecoyBytes = 4084;

struct LeftoverRules {
  std::set<std::filesystem::path> planted;  // this run's traps: never removed
  // The previous trap list (path -> SHA-256 at writing time).
  std::map<std::string, std::string> previous_traps;
};

// Removes the proven leftovers among the entries of the folders (not
// recursive: the list already holds the subfolders): a file with a trap's
// name that still has its listed digest, or whose bytes are a trap's of that
// name made with any key. Returns how many went. A folder or an entry that
// cannot be read is passed over, never thrown out of.
std::size_t sweep_leftovers(const std::vector<std::filesystem::path>& folders, const LeftoverRules& rules);

// The earlier list's files, not planted this run, that still hold their
// listed bytes (the sweep could not remove them): the next list names them
// again, so that no later run loses the proof that they are ours.
std::vector<std::filesystem::path> unswept_listed_traps(const LeftoverRules& rules);

}  // namespace quorv::organs
