#pragma once
// Walking the user's folders one entry at a time: an entry that cannot be
// read is passed over, and a link or junction is never walked into.
#include <filesystem>
#include <optional>
#include <vector>

namespace quorv::organs {

struct DirectoryListing {
  std::filesystem::directory_iterator at;  // the end iterator once finished
  bool finished = false;
};

// A listing of the folder; already finished when it cannot be listed.
DirectoryListing list_directory(const std::filesystem::path& folder);

// The next entry that could be read; at the end the listing is closed and
// stays finished.
std::optional<std::filesystem::directory_entry> next_readable_entry(DirectoryListing& listing);

// A directory that is neither a symbolic link nor a junction.
bool is_walkable_directory(const std::filesystem::directory_entry& entry);

// Appends every subfolder of `folder` down to `depth` levels, each followed by
// its own subfolders, in listing order; unlistable folders add nothing.
void collect_subdirs(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& out);

}  // namespace quorv::organs
