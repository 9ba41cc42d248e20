#pragma once
// The tables the file sections keep between rounds: each process's burst of
// file activity, and the folders in which files are being replaced.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorv::substrate {

struct FileBurst {
  std::unordered_set<std::string> paths;                                 // lower case, every event
  std::unordered_set<std::string> folders;                               // lower case, up to the last backslash
  std::vector<std::pair<std::string, std::uint32_t>> rename_extensions;  // in order of first rename
  std::vector<std::string> read_extensions;                              // in order of first open
  std::uint32_t operations = 0;
  std::uint32_t renames = 0;
  std::uint32_t keep_alive = 0;
};

using FileBurstTable = std::map<std::uint32_t, FileBurst>;

struct Zone {
  std::unordered_set<std::string> replaced;     // lower-case full paths
  std::vector<std::string> written_extensions;  // extensions programs open or create here anyway
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // creation or latest counted replacement
};

using ZoneTable = std::unordered_map<std::string, Zone>;  // by lower-case folder

}  // namespace quorv::substrate
