/*
 * Lists one folder through std::filesystem, taking errors as codes rather than exceptions.
 */
#include <system_error>

#include "organs/task_folder.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<FolderEntry> entries;
  // A failed step turns the iterator into the end, so the entries read so far are returned.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    std::error_code kind_error;
    // Describes a link itself, not its target, so a linked folder is no plain directory.
    const std::filesystem::file_status status = it->symlink_status(kind_error);
    const bool plain_directory = !kind_error && std::filesystem::is_directory(status);
    entries.push_back({sys::path_utf8(it->path().filename()), it->path(), plain_directory});
  }
  return entries;
}

}  // namespace quorv::organs
