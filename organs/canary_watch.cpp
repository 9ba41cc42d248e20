/*
 * Decides which canaries a check has to read. canaries_to_read swaps in the new stamps, takes the
 * folder news, and then joins three signs per canary: named by the news, linked, or stamp moved.
 * Two countdowns in CanarySet space out the full reads and the name looks, so the same set must be
 * passed at every check.
 */
#include "organs/canary_watch.hpp"

#include <algorithm>
#include <utility>

#include "organs/file_safety.hpp"

namespace quorv::organs {
namespace fs = std::filesystem;
namespace {

void look_at_names(CanarySet& set) {
  // Sized before the early return, because canaries_to_read indexes linked for each canary.
  set.linked.resize(set.canaries.size(), false);
  // A countdown of 0 means look now: with an interval of 4, checks 1, 5 and 9 look and those
  // between keep the last result.
  if (set.checks_to_name_count != 0) {
    --set.checks_to_name_count;
    return;
  }
  set.checks_to_name_count = kChecksBetweenNameCounts - 1;
  for (std::size_t c = 0; c < set.canaries.size(); ++c) set.linked[c] = is_linked_name(set.canaries[c].path);
}

}  // namespace

std::vector<fs::path> canary_watch_folders(const std::vector<Canari>& canaries) {
  std::vector<fs::path> folders;
  const auto add = [&](const fs::path& folder) {
    if (!folder.empty() && std::ranges::find(folders, folder) == folders.end()) folders.push_back(folder);
  };
  for (const Canari& canary : canaries) {
    add(canary.path.parent_path());
    add(canary.path.parent_path().parent_path());
  }
  return folders;
}

// folders and news go together by index, and news may be the shorter one.
std::vector<bool> canaries_named(const std::vector<Canari>& canaries, const std::vector<fs::path>& folders,
                                 const std::vector<FolderNews>& news) {
  std::vector<bool> named(canaries.size(), false);
  for (std::size_t c = 0; c < canaries.size(); ++c) {
    const fs::path& path = canaries[c].path;
    const auto own = std::ranges::find(folders, path.parent_path());
    // A canary whose own folder has no news is not watched.
    if (own == folders.end() || static_cast<std::size_t>(own - folders.begin()) >= news.size()) named[c] = true;
    for (std::size_t f = 0; f < folders.size() && f < news.size() && !named[c]; ++f)
      named[c] = news_may_reach(folders[f], news[f], path);
  }
  return named;
}

std::vector<bool> canaries_to_read(CanarySet& set, FolderWatch* watch,
                                   const std::vector<std::optional<CanaryStamp>>& stamps) {
  // Exchanged before the early returns, so a full read also leaves a baseline for the next check.
  const std::vector<std::optional<CanaryStamp>> last = std::exchange(set.stamps, stamps);
  std::vector<bool> all(set.canaries.size(), true);
  if (watch == nullptr) return all;
  // The news is taken at every check, before the reads, so that a change
  // during the reads is told at the next check.
  const std::vector<fs::path> folders = canary_watch_folders(set.canaries);
  const std::vector<FolderNews> news = watch->take_news(folders);
  look_at_names(set);
  if (set.checks_to_full_read == 0) {
    set.checks_to_full_read = kChecksBetweenFullReads - 1;
    return all;
  }
  --set.checks_to_full_read;
  std::vector<bool> read = canaries_named(set.canaries, folders, news);
  for (std::size_t c = 0; c < read.size(); ++c) {
    // A canary missing from either list counts as moved; a file absent both times compares equal
    // and does not.
    const bool stamp_moved = c >= last.size() || c >= stamps.size() || last[c] != stamps[c];
    read[c] = read[c] || set.linked[c] || stamp_moved;
  }
  return read;
}

}  // namespace quorv::organs
