#pragma once
// Which canaries a check must read: those whose stamp moved since the last
// check, and those that the notifications on their folders named, or may have
// missed. A canary changes through its folder, and its folder is renamed,
// removed or replaced through the folder above, so both are watched.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "organs/canaries.hpp"
#include "organs/folder_watch.hpp"

namespace quorv::organs {

// Every check reads all canaries once in this many: a write that puts the
// file's size and write time back, through a handle opened by file identity
// or through another hard link of the file, is told in no folder of the
// canary and leaves its stamp as it was.
inline constexpr std::uint32_t kChecksBetweenFullReads = 120;

// A second name given to a canary is told only in the folder of that name, so
// the canaries' names are looked at once in this many checks (some two
// seconds), and a canary that has another is read at every check until it
// has none: a write through it that leaves the stamp as it was (the times
// put back, or through a mapped view) is still read.
inline constexpr std::uint32_t kChecksBetweenNameCounts = 4;

// Each canary's folder and the folder above it, each once, in canary order.
std::vector<std::filesystem::path> canary_watch_folders(const std::vector<Canari>& canaries);

// For each canary: whether the news of a watched folder above it may reach it
// (see news_may_reach), or its own folder has no news.
std::vector<bool> canaries_named(const std::vector<Canari>& canaries, const std::vector<std::filesystem::path>& folders,
                                 const std::vector<FolderNews>& news);

// The canaries this check reads, given their stamps read now: every one
// without a watch and at every full read, else those whose stamp differs from
// the last check's, those named and those with another name. Keeps the
// stamps for the next check.
std::vector<bool> canaries_to_read(CanarySet& set, FolderWatch* watch,
                                   const std::vector<std::optional<CanaryStamp>>& stamps);

}  // namespace quorv::organs
