/*
 * Reads JSON files for one inventory while charging each look and each byte to a budget. Profile
 * files and extension folder files draw on separate budgets but share one reading path and one
 * list of refusals; folder files are also remembered by path.
 */
#include "organs/inventory_reads.hpp"

#include <algorithm>

#include "organs/browser_file.hpp"
#include "organs/file_safety.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {

bool ReadBudget::take(std::uint64_t bytes) {
  // Compared before subtracting, since the unsigned remainder would otherwise wrap to a huge
  // budget.
  if (bytes > left_) return false;
  left_ -= bytes;
  return true;
}

std::optional<nlohmann::json> InventoryReads::profile_file(const std::filesystem::path& file,
                                                           std::span<const std::string_view> keep) {
  return read(file, keep, profile_budget_, kMaxBrowserFileBytes);
}

const nlohmann::json* InventoryReads::folder_file(const std::filesystem::path& file,
                                                  const std::function<bool()>& may_read) {
  // The entry starts empty and stays so after a failure or a no from may_read, so later asks
  // return null without trying again.
  auto [at, first] = folder_files_.try_emplace(file);
  if (first && may_read()) at->second = read(file, {}, folder_budget_, kMaxExtensionFolderFileBytes);
  return at->second ? &*at->second : nullptr;
}

std::optional<nlohmann::json> InventoryReads::read(const std::filesystem::path& file,
                                                   std::span<const std::string_view> keep, ReadBudget& budget,
                                                   std::uint64_t max_bytes) {
  if (!budget.take(kFileLookCost)) {
    refuse(file, FileRefusal::over_budget);
    return std::nullopt;
  }
  std::optional<NoFollowFile> opened = NoFollowFile::open(file);
  // A file that cannot be opened is not named as a refusal, but its look stays charged.
  if (!opened) return std::nullopt;
  if (opened->size() > max_bytes) {
    refuse(file, FileRefusal::too_large);
    return std::nullopt;
  }
  // Charged on top of the look: a 10000-byte file costs 14096 in all.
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
}

}  // namespace quorv::organs
