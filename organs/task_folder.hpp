#pragma once
// The scheduled-task folder: every task file as the task scheduler names it,
// "\" and its path relative to the folder ("\Vendor\Update").
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorv::organs {

inline constexpr std::size_t kMaxTaskPaths = 4000;
// The scheduler's own folders nest a few levels; deeper ones are a user's
// doing and are listed, not walked, so the walk's recursion stays bounded.
inline constexpr std::size_t kMaxTaskFolderDepth = 32;

struct FolderEntry {
  std::string name;
  std::filesystem::path path;
  bool walk_into = false;  // a directory that is no link or junction
};

// The readable entries of one folder, in the listing's order, without "." and
// ".."; none when the folder cannot be opened.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// A directory is walked into unless it is a reparse point standing for
// another name (a junction or a symbolic link), which could lead out of the
// folder or round in a loop.
bool walks_into(std::uint32_t attributes, std::uint32_t reparse_tag);

// Depth first, at most 4000 paths; a link, a junction, an entry whose kind
// cannot be read or a folder 32 levels down is listed as a path and not
// followed. A folder that cannot be opened adds nothing.
std::vector<std::string> list_task_folder(const std::filesystem::path& folder);

// The system's task folder, %WINDIR%\System32\Tasks (Windows only).
std::vector<std::string> list_scheduled_tasks();

}  // namespace quorv::organs
