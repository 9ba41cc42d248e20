/*
 * Decides from the entry names that notifications gave whether a path below a watched folder may
 * have changed, and which watched folders must be set up again because an entry leading to them
 * was named, with doubt counted as a yes.
 */
#include "organs/folder_watch.hpp"

#include <algorithm>

#include "sys/utf.hpp"

namespace quorv::organs {
namespace fs = std::filesystem;

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool may_name(std::string_view told, std::string_view entry) {
  if (std::ranges::any_of(told, [](char c) { return c == '~' || static_cast<unsigned char>(c) >= 0x80; })) return true;
  return std::ranges::equal(told, entry, [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

}  // namespace

bool news_may_reach(const fs::path& folder, const FolderNews& news, const fs::path& path) {
  // Paths are compared component by component: for folder C:\a and path C:\a\b\c, in_path stops at
  // b, the entry to look for. Equal paths leave no such entry and give false.
  const auto [in_folder, in_path] = std::ranges::mismatch(folder, path);
  if (in_folder != folder.end() || in_path == path.end()) return false;
  if (news.unknown) return true;
  const std::string entry = sys::path_utf8(*in_path);
  return std::ranges::any_of(news.names, [&](const std::string& told) { return may_name(told, entry); });
}

std::vector<std::size_t> folders_to_watch_again(const std::vector<fs::path>& folders, std::vector<FolderNews>& news) {
  const std::vector<FolderNews> told = news;
  std::vector<std::size_t> again;
  for (std::size_t i = 0; i < folders.size() && i < news.size(); ++i) {
    for (std::size_t a = 0; a < folders.size() && a < told.size(); ++a) {
      if (!news_may_reach(folders[a], told[a], folders[i])) continue;
      // A default FolderNews is unknown. Folders below this one need no second pass, since the
      // entry that leads to it leads to them too.
      news[i] = FolderNews{};
      again.push_back(i);
      break;
    }
  }
  return again;
}

}  // namespace quorv::organs
