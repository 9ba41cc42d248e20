#pragma once
// The few file operations of the vault and its witness.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorv::state {

// Only a file that truly is absent counts as missing: a file that another
// program holds, or that cannot be reached for now, is still there.
enum class FileFault { missing, other };

struct FileError {
  FileFault fault = FileFault::other;
  std::string text;
};

std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path);

// Whether the file's metadata can be read; `missing` only when it truly is absent.
std::expected<void, FileError> file_metadata(const std::filesystem::path& path);

// Writes `bytes` to `temporary` (created or truncated), flushes it and renames
// it over `target`, so `target` never holds a half-written file.
std::expected<void, std::string> write_then_rename(const std::filesystem::path& target,
                                                   const std::filesystem::path& temporary, std::string_view bytes);

// Copies `from` to `to`; fails when `to` exists.
std::expected<void, FileError> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

bool create_folders(const std::filesystem::path& folder);

// Whether the folder holds a ".jsonl" file that is not empty; false when it cannot be listed.
bool has_nonempty_journal_file(const std::filesystem::path& folder);

}  // namespace quorv::state
