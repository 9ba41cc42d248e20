#pragma once
// Change notifications on folders, behind an interface so the checks that
// read only what changed run on told changes in tests.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::organs {

// What a folder's notifications told since they were last taken.
struct FolderNews {
  // Anything in the folder may have changed unseen: the watch has just been
  // set, could not be set, failed, or lost records when its buffer overflowed.
  bool unknown = true;
  std::vector<std::string> names;  // the entries the notifications named, UTF-8
};

// Whether the news of `folder` may tell of a change to `path`: false unless
// `path` lies below `folder`; true when the news is unknown or names the
// entry of `folder` that leads to `path`. The file system compares names
// without case, and a short name (with its tilde) or a name beyond ASCII
// cannot be matched here for sure, so such a name counts as naming any entry.
bool news_may_reach(const std::filesystem::path& folder, const FolderNews& news, const std::filesystem::path& path);

// A watch follows its folder when the folder is renamed, and so keeps
// watching it under its new name: a folder that the news of a watched folder
// above it may reach is to be watched again at its path, and its news
// becomes unknown. Returns the positions of those folders.
std::vector<std::size_t> folders_to_watch_again(const std::vector<std::filesystem::path>& folders,
                                                std::vector<FolderNews>& news);

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // Watches exactly these folders from now on and tells, for each in the same
  // order, what changed in it since the last call.
  virtual std::vector<FolderNews> take_news(const std::vector<std::filesystem::path>& folders) = 0;
};

// The system's notifications (Windows only): entry names, sizes, write times,
// attributes and security, in each folder itself (not below it).
// A smaller buffer loses records sooner.
std::shared_ptr<FolderWatch> system_folder_watch(std::uint32_t buffer_bytes = 16 * 1024);

}  // namespace quorv::organs
