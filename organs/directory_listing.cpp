/*
 * Lists folders through the error-code overloads of std::filesystem, so a folder that cannot be
 * opened or read on ends its listing instead of throwing. list_directory stands on the first
 * entry, next_readable_entry hands it out and moves on, and collect_subdirs repeats this down the
 * tree.
 */
#include "organs/directory_listing.hpp"

#include "organs/file_safety.hpp"

namespace quorv::organs {
namespace fs = std::filesystem;

DirectoryListing list_directory(const fs::path& folder) {
  std::error_code ec;
  DirectoryListing listing{fs::directory_iterator(folder, ec)};
  listing.finished = ec.value() != 0 || listing.at == fs::directory_iterator();
  return listing;
}

std::optional<fs::directory_entry> next_readable_entry(DirectoryListing& listing) {
  if (!listing.finished && listing.at != fs::directory_iterator()) {
    // Copied before the iterator moves on, since incrementing replaces the entry it refers to.
    fs::directory_entry entry = *listing.at;
    std::error_code ec;
    listing.at.increment(ec);
    if (ec) listing.at = fs::directory_iterator();  // a failed read ends the listing; what was read still counts
    return entry;
  }
  listing.at = fs::directory_iterator();
  listing.finished = true;
  return std::nullopt;
}

bool is_walkable_directory(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec) && !is_link_or_junction(entry.path());
}

void collect_subdirs(const fs::path& folder, int depth, std::vector<fs::path>& out) {
  // Depth 1 adds the direct subfolders only: the call made for each of them has depth 0 and
  // returns here.
  if (depth <= 0) return;
  DirectoryListing listing = list_directory(folder);
  while (const auto entry = next_readable_entry(listing)) {
    if (!is_walkable_directory(*entry)) continue;
    out.push_back(entry->path());
    collect_subdirs(entry->path(), depth - 1, out);
  }
}

}  // namespace quorv::organs
