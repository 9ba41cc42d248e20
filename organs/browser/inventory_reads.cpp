/*
 * Hands out byte budgets for one inventory and reads files against them. Bytes flow from the whole
 * budget to a browser's share and on to a profile's, and what a share leaves flows back the same
 * way when the next turn starts. So start_browser comes before start_profile, and that before
 * profile_file, or the share is still zero and the read is refused. Both kinds of file pass
 * through one read, which charges the budget and records refusals.
 */
#include "organs/browser/inventory_reads.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "organs/browser/browser_file.hpp"
#include "organs/file_safety.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {

bool ReadBudget::take(std::uint64_t bytes) {
  if (bytes > left_) return false;
  left_ -= bytes;
  return true;
}

// With 100 left, 20 unspent in the share and 3 ways, the share becomes 40 and 80 stay here. Zero
// ways only takes the rest back and leaves the share empty.
void ReadBudget::share_again(ReadBudget& share, std::size_t ways) {
  left_ += std::exchange(share.left_, 0);
  if (ways == 0) return;
  share.left_ = left_ / ways;
  left_ -= share.left_;
}

// With 100 left and needs of 50, 10 and 70, the 10 is met whole, and an equal part of the other 90
// is 45, less than 50, so the level is 45. The others keep 10 + 45 = 55 and the share gets 45.
void ReadBudget::share_again(ReadBudget& share, std::span<const std::uint64_t> needs) {
  left_ += std::exchange(share.left_, 0);
  if (needs.empty()) return;
  // The level no share passes while another needs more: raised through the
  // least needs, each met whole, until an equal part of the rest is less
  // than the next need.
  std::vector<std::uint64_t> rising(needs.begin(), needs.end());
  std::ranges::sort(rising);
  // Stays at the maximum when all needs fit, so that the others keep exactly what they need and
  // the share takes the surplus: 100 over needs of 20 and 30 gives it 70.
  std::uint64_t level = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t rest = left_;
  for (std::size_t i = 0; i < rising.size(); ++i) {
    const std::uint64_t even = rest / (rising.size() - i);
    if (rising[i] > even) {
      level = even;
      break;
    }
    rest -= rising[i];
  }
  std::uint64_t kept = 0;
  // The first need is the share's own, so it is left out of what is kept back.
  for (const std::uint64_t need : needs.subspan(1)) kept += std::min(need, level);
  share.left_ = left_ - kept;
  left_ = kept;
}

std::uint64_t profile_file_need(const std::filesystem::path& file) {
  std::error_code ec;
  // The status of the link itself is taken, so a symbolic link weighs no more than the look, like
  // a missing file.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return kFileLookCost;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  // A larger file is refused before it is read, at the cost of the look.
  return ec || size > kMaxBrowserFileBytes ? kFileLookCost : kFileLookCost + size;
}

void InventoryReads::start_browser(Browser browser, std::span<const std::uint64_t> needs) {
  // The profile's rest must go back to the browser's share before that share goes back to the
  // whole, or it would miss this division. It also leaves the profile's share at zero until
  // start_profile.
  browser_profiles_.share_again(profile_, 0);
  profile_budget_.share_again(browser_profiles_, needs);
  folder_budget_.share_again(browser_folders_, needs.size());
  browser_ = browser;
}

void InventoryReads::start_profile(std::span<const std::uint64_t> needs) {
  browser_profiles_.share_again(profile_, needs);
}

void InventoryReads::refuse_folder(const std::filesystem::path& folder) {
  refuse(folder, FileRefusal::too_many_profiles);
}

std::optional<nlohmann::json> InventoryReads::profile_file(const std::filesystem::path& file,
                                                           std::span<const std::string_view> keep) {
  return read(file, keep, profile_, kMaxBrowserFileBytes);
}

const nlohmann::json* InventoryReads::folder_file(const std::filesystem::path& file,
                                                  const std::function<bool()>& may_read) {
  // The entry is made before may_read is asked, so a refusal or failed read is remembered as empty
  // and not tried again. Map nodes do not move, so the returned pointer outlasts later insertions.
  auto [at, first] = folder_files_.try_emplace(file);
  if (first && may_read()) at->second = read(file, {}, browser_folders_, kMaxExtensionFolderFileBytes);
  return at->second ? &*at->second : nullptr;
}

std::optional<nlohmann::json> InventoryReads::read(const std::filesystem::path& file,
                                                   std::span<const std::string_view> keep, ReadBudget& budget,
                                                   std::uint64_t max_bytes) {
  // The look is charged before the file is opened, and stays spent if it cannot be; that case is
  // not recorded as a refusal.
  if (!budget.take(kFileLookCost)) {
    refuse(file, FileRefusal::over_budget);
    return std::nullopt;
  }
  std::optional<NoFollowFile> opened = NoFollowFile::open(file);
  if (!opened) return std::nullopt;
  // Checked before the size is charged, so a file that is too large costs only the look, as
  // profile_file_need reckons.
  if (opened->size() > max_bytes) {
    refuse(file, FileRefusal::too_large);
    return std::nullopt;
  }
  if (!budget.take(opened->size())) {
    refuse(file, FileRefusal::over_budget);
    return std::nullopt;
  }
  // A file that grew since it was opened is read no further than the budget.
  BrowserFile read = read_browser_file(*opened, keep, std::min(max_bytes, opened->size() + budget.left()));
  if (read.refusal) refuse(file, *read.refusal);
  return std::move(read.document);
}

void InventoryReads::refuse(const std::filesystem::path& file, FileRefusal why) {
  if (refusals_.size() < kMaxNamedRefusals) refusals_.push_back({sys::path_utf8(file), why});
  // Marked even when the list of names is full, and once per browser however many of its files are
  // refused.
  if (browser_ && std::ranges::find(unread_, *browser_) == unread_.end()) unread_.push_back(*browser_);
}

}  // namespace quorv::organs
