#pragma once
// What one extension inventory reads of the user's files. Settings that any
// program of the user writes can list many profiles, name one extension
// folder in every entry or a new folder in each: every file counts against a
// byte budget of its kind, each browser reads within its own share of it and
// each profile within its share of its browser's, a file of an extension's
// folder is read once per inventory, and only the first refusals are named.
// The profiles' files are weighed before any is read: a share is what the
// files need as far as the budget goes round, and where it does not, those
// that need more share what the others leave alike.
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

#include "organs/browser/browser_extension.hpp"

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
// A browser's folder holds its profiles beside some tens of folders of its
// own; a person keeps a few profiles, seldom some tens. Past either count the
// rest of the folder is passed over, so that each profile read has what its
// files need or at least 1/128 of its browser's share.
inline constexpr std::size_t kMaxProfileFolderEntries = 1024;
inline constexpr std::size_t kMaxProfiles = 128;

struct InventoryLimits {
  std::size_t kept_extensions = kMaxKeptExtensions;
  std::uint64_t profile_files = kProfileFilesBudget;
  std::uint64_t folder_files = kExtensionFolderBudget;
};

// What reading a profile's preferences file or add-on list would take of the
// budget as the file stands: the look for it, and its size when it is a
// regular file within the bound.
std::uint64_t profile_file_need(const std::filesystem::path& file);

class ReadBudget {
 public:
  explicit ReadBudget(std::uint64_t bytes) : left_(bytes) {}
  // False, taking nothing, when less than `bytes` is left.
  bool take(std::uint64_t bytes);
  [[nodiscard]] std::uint64_t left() const { return left_; }
  // What `share` left unspent comes back here, and an equal part of what is
  // here among `ways` takers becomes the next share.
  void share_again(ReadBudget& share, std::size_t ways);
  // The same among takers that need `needs`, the next share's first: each is
  // left what it needs, or where this does not go round, as much as every
  // other that needs more; the next share also has what the others leave.
  void share_again(ReadBudget& share, std::span<const std::uint64_t> needs);

 private:
  std::uint64_t left_;
};

class InventoryReads {
 public:
  explicit InventoryReads(const InventoryLimits& limits)
      : profile_budget_(limits.profile_files), folder_budget_(limits.folder_files) {}

  // The next browser's turn, `needs` being what the profile files of the
  // browsers still to read need, this one's first: it reads within its share
  // of what the browsers before it left, and what it leaves goes to those
  // after it. The extensions' folders are shared alike among them.
  void start_browser(Browser browser, std::span<const std::uint64_t> needs);
  // The same for the next profile of the browser, within the browser's share
  // of the profile budget.
  void start_profile(std::span<const std::uint64_t> needs);
  // The browser's folder was not read to its end.
  void refuse_folder(const std::filesystem::path& folder);

  // A preferences file or an add-on list, of which only the members along
  // `keep` are built.
  std::optional<nlohmann::json> profile_file(const std::filesystem::path& file, std::span<const std::string_view> keep);
  // A file of an extension's own folder, the first time it is asked for read
  // whole when `may_read` agrees; null when it cannot be read, is refused or
  // is past the budget.
  const nlohmann::json* folder_file(const std::filesystem::path& file, const std::function<bool()>& may_read);

  // The first refusals, in the order met.
  std::vector<RefusedFile> take_refusals() { return std::move(refusals_); }
  // The browsers some of whose files were refused or passed over, in reading order.
  std::vector<Browser> take_unread() { return std::move(unread_); }

 private:
  std::optional<nlohmann::json> read(const std::filesystem::path& file, std::span<const std::string_view> keep,
                                     ReadBudget& budget, std::uint64_t max_bytes);
  void refuse(const std::filesystem::path& file, FileRefusal why);

  ReadBudget profile_budget_;
  ReadBudget folder_budget_;
  ReadBudget browser_profiles_{0};
  ReadBudget browser_folders_{0};
  ReadBudget profile_{0};
  std::optional<Browser> browser_;
  std::map<std::filesystem::path, std::optional<nlohmann::json>> folder_files_;
  std::vector<RefusedFile> refusals_;
  std::vector<Browser> unread_;
};

}  // namespace quorv::organs
