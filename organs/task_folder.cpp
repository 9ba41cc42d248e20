/*
 * Flattens a folder tree into relative names by recursing over list_folder. All levels append to
 * one vector, so the limit on paths counts the whole tree and a full list unwinds every level at
 * once.
 */
#include "organs/task_folder.hpp"

namespace quorv::organs {
namespace {

constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeReparsePoint = 0x400;
constexpr std::uint32_t kNameSurrogateBit = 0x20000000;

// False once the list is full: the whole walk stops.
bool walk(const std::filesystem::path& folder, const std::string& relative, std::size_t depth,
          std::vector<std::string>& paths) {
  const std::optional<std::vector<FolderEntry>> entries = list_folder(folder);
  // True lets the parent go on with its next entry.
  if (!entries) return true;
  for (const FolderEntry& entry : *entries) {
    if (paths.size() >= kMaxTaskPaths) return false;
    const std::string path = relative + "\\" + entry.name;
    // The top folder is depth 0: a folder found at depth 31 makes 31 + 1 = 32 and is listed.
    if (!entry.walk_into || depth + 1 >= kMaxTaskFolderDepth) {
      paths.push_back(path);
      continue;
    }
    if (!walk(entry.path, path, depth + 1, paths)) return false;
  }
  return true;
}

}  // namespace

bool walks_into(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if ((attributes & kAttributeDirectory) == 0) return false;
  return (attributes & kAttributeReparsePoint) == 0 || (reparse_tag & kNameSurrogateBit) == 0;
}

std::vector<std::string> list_task_folder(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  // The result only steers the recursion; a list cut short is returned as it is.
  walk(folder, "", 0, paths);
  return paths;
}

}  // namespace quorv::organs
