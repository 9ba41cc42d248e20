/*
 * Keeps one record of file activity for each process id and picks out the processes that sweep
 * through many files. Every trace event enters through feed_file_event, which creates or refreshes
 * the record and passes the path on to the replaced-file zones. Ageing takes one round off each
 * record's life and drops the finished ones, so it has to run after the round's events are in. The
 * two queries only read the table.
 */
#include "perception/file_bursts.hpp"

#include <algorithm>
#include <limits>

#include "perception/ascii_case.hpp"
#include "perception/perception_frame.hpp"
#include "perception/replaced_zones.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint64_t kMinBurstFiles = 40;
constexpr std::uint64_t kMinBurstFolders = 2;
constexpr float kMaxOperationsPerFile = 12.0f;

// Stops at the maximum: a wrap to zero would put a very busy process back under the thresholds.
void saturating_increment(std::uint32_t& count) {
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

void count_rename_extension(FileBurst& burst, std::string_view path) {
  std::optional<std::string> extension = path_extension(path);
  if (!extension) return;
  const auto known =
      std::ranges::find(burst.rename_extensions, *extension, &std::pair<std::string, std::uint32_t>::first);
  // An extension already listed goes on counting when the list is full; only new ones are dropped.
  if (known != burst.rename_extensions.end())
    saturating_increment(known->second);
  else if (burst.rename_extensions.size() < kMaxRenameExtensions)
    burst.rename_extensions.emplace_back(std::move(*extension), 1);
}

void note_read_extension(FileBurst& burst, std::string_view lower_path) {
  if (burst.read_extensions.size() >= kMaxReadExtensions) return;
  std::optional<std::string> extension = path_extension(lower_path);
  if (extension && std::ranges::find(burst.read_extensions, *extension) == burst.read_extensions.end())
    burst.read_extensions.push_back(std::move(*extension));
}

}  // namespace

void feed_file_event(SubstrateState& state, std::string_view path, std::uint32_t pid, bool rename_or_delete,
                     std::uint64_t now) {
  FileBurst& burst = state.tables.rafales_processus[pid];
  burst.keep_alive = kBurstKeepAliveRounds;
  if (rename_or_delete) {
    saturating_increment(burst.renames);
    // Nothing here clears the flag, so it stays set when the record ages out.
    if (burst.renames >= kRenamesOfALoss) state.loss_seen = true;
    count_rename_extension(burst, path);
    note_replacement(state.tables.zones, path, now);
  }
  saturating_increment(burst.operations);
  std::string lower = ascii_lower(path);
  const std::size_t separator = lower.rfind('\\');
  if (separator != std::string::npos) burst.folders.emplace(lower, 0, separator);
  if (!rename_or_delete) {
    note_read_extension(burst, lower);
    note_written_extension(state.tables.zones, lower, now);
  }
  // Moved last, since the folder and the extension are taken from `lower` above.
  burst.paths.insert(std::move(lower));
}

void age_file_bursts(FileBurstTable& bursts) {
  // Erased before the decrement: the records left hold at least 2, so the unsigned counter can't
  // wrap.
  std::erase_if(bursts, [](const auto& entry) { return entry.second.keep_alive <= 1; });
  for (auto& [pid, burst] : bursts) --burst.keep_alive;
}

std::vector<BurstCandidate> burst_candidates(const FileBurstTable& bursts) {
  std::vector<BurstCandidate> candidates;
  for (const auto& [pid, burst] : bursts) {
    const std::uint64_t files = burst.paths.size();
    const std::uint64_t folders = burst.folders.size();
    if (files < kMinBurstFiles || folders < kMinBurstFolders) continue;
    // 480 operations on 40 files give exactly 12 and pass; 481 give 12.025 and are skipped.
    // `files` is at least 40 here, so it never divides by zero.
    if (static_cast<float>(burst.operations) / static_cast<float>(files) > kMaxOperationsPerFile) continue;
    candidates.push_back({files, folders, pid, burst.renames});
  }
  return candidates;
}

// The paths come back in lower case, and those renamed or deleted are among them.
std::vector<std::string> files_written_by(const SubstrateState& state, std::uint32_t pid) {
  const auto burst = state.tables.rafales_processus.find(pid);
  if (burst == state.tables.rafales_processus.end()) return {};
  std::vector<std::string> paths(burst->second.paths.begin(), burst->second.paths.end());
  std::ranges::sort(paths);
  return paths;
}

}  // namespace quorv::substrate
