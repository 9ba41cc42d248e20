#pragma once
// Folder news as a test tells it: a folder is quiet unless told of, and its
// first news is unknown, as a watch just set.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "organs/folder_watch.hpp"

namespace quorv::organs {

class FakeFolderWatch final : public FolderWatch {
 public:
  std::vector<FolderNews> take_news(const std::vector<std::filesystem::path>& folders) override {
    std::vector<FolderNews> news;
    for (const std::filesystem::path& folder : folders) {
      const bool watched = watched_.contains(folder) && !unwatchable.contains(folder);
      const auto told = told_.find(folder);
      if (!watched)
        news.emplace_back();
      else if (told != told_.end())
        news.push_back(told->second);
      else
        news.push_back({false, {}});
      if (!unwatchable.contains(folder)) watched_.insert(folder);
    }
    told_.clear();
    return news;
  }

  void tell(const std::filesystem::path& folder, const std::string& name) {
    FolderNews& news = told_.try_emplace(folder, FolderNews{false, {}}).first->second;
    news.names.push_back(name);
  }
  void overflow(const std::filesystem::path& folder) { told_[folder] = FolderNews{}; }

  std::set<std::filesystem::path> unwatchable;

 private:
  std::set<std::filesystem::path> watched_;
  std::map<std::filesystem::path, FolderNews> told_;
};

}  // namespace quorv::organs
