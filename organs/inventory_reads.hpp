#pragma once
// What one extension inventory reads of the user's files. Settings that any
// program of the user writes can list many profiles, name one extension
// folder in every entry or a new folder in each: every file counts against a
// byte budget of its kind, a file of an extension's folder is read once per
// inventory, and only the first refusals are named.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "organs/browser_extension.hpp"

namespace quorv::organs {

struct RefusedFile {
  std::string path;  // UTF-8
  FileRefusal why = FileRefusal::nested_too_deep;
  friend bool operator==(const RefusedFile&, const RefusedFile&) = default;
};

// A person with several browsers and profiles has some tens of extensions.
inline constexpr std::size_t kMaxKeptExtensions = 256;
// The preferences files and add-on lists of every profile: ten heavy
// profiles read whole stay under it.
inline constexpr std::uint64_t kProfileFilesBudget = std::uint64_t{96} << 20;
// Manifests and locale files of the extensions' own folders.
inline constexpr std::uint64_t kExtensionFolderBudget = std::uint64_t{32} << 20;
// An extension's manifest or locale file is far below this; a larger file is not one.
inline constexpr std::uint64_t kMaxExtensionFolderFileBytes = std::uint64_t{1} << 20;
// What looking for a file costs even when it is missing: the looks of one
// inventory are bounded in number too.
inline constexpr std::uint64_t kFileLookCost = 4096;
inline constexpr std::size_t kMaxNamedRefusals = 16;

struct InventoryLimits {
  std::size_t kept_extensions = kMaxKeptExtensions;
  std::uint64_t profile_files = kProfileFilesBudget;
  std::uint64_t folder_files = kExtensionFolderBudget;
};

class ReadBudget {
 public:
  explicit ReadBudget(std::uint64_t bytes) : left_(bytes) {}
  // False, taking nothing, when less than `bytes` is left.
  bool take(std::uint64_t bytes);
  [[nodiscard]] std::uint64_t left() const { return left_; }

 private:
  std::uint64_t left_;
};

class InventoryReads {
 public:
  explicit InventoryReads(const InventoryLimits& limits)
      : profile_budget_(limits.profile_files), folder_budget_(limits.folder_files) {}

  // A preferences file or an add-on list, of which only the members along
  // `keep` are built.
  std::optional<nlohmann::json> profile_file(const std::filesystem::path& file, std::span<const std::string_view> keep);
  // A file of an extension's own folder, the first time it is asked for read
  // whole when `may_read` agrees; null when it cannot be read, is refused or
  // is past the budget.
  const nlohmann::json* folder_file(const std::filesystem::path& file, const std::function<bool()>& may_read);

  // The first refusals, in the order met.
  std::vector<RefusedFile> take_refusals() { return std::move(refusals_); }

 private:
  std::optional<nlohmann::json> read(const std::filesystem::path& file, std::span<const std::string_view> keep,
                                     ReadBudget& budget, std::uint64_t max_bytes);
  void refuse(const std::filesystem::path& file, FileRefusal why);

  ReadBudget profile_budget_;
  ReadBudget folder_budget_;
  std::map<std::filesystem::path, std::optional<nlohmann::json>> folder_files_;
  std::vector<RefusedFile> refusals_;
};

}  // namespace quorv::organs
