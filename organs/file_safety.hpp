#pragma once
// File work in the user's folders never follows a link or junction: a planted
// one could send a write, a removal or a read anywhere.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::organs {

// A symbolic link, a junction or any other reparse point.
bool is_link_or_junction(const std::filesystem::path& path);

// An existing directory with no link or junction on any component of its path.
bool is_plain_directory(const std::filesystem::path& path);

// Removes the file itself (never what a link points to); false on any failure.
bool remove_file_no_follow(const std::filesystem::path& path);

// The whole file when it is a regular file of at most `max_bytes`; none for a
// link, a larger file or any failure.
std::optional<std::string> read_small_file_no_follow(const std::filesystem::path& path, std::size_t max_bytes);

// The entry's size without opening it (a locked file still answers); none
// when nothing is there. A link or a folder has no size of its own: 0.
std::optional<std::uint64_t> entry_size_no_follow(const std::filesystem::path& path);

// Creates the file only when nothing of any kind is at its path, and writes
// it whole; a file that could not be written whole is removed again.
bool create_new_file(const std::filesystem::path& path, std::string_view bytes);

// A symbolic link, a junction or any other reparse point at the name, or a
// file that has other names too (hard links): writing through such a name
// would change a file somebody else chose.
bool is_linked_name(const std::filesystem::path& path);

enum class Replacement : std::uint8_t { written, linked, failed };

// Puts `bytes` at `path` as a new file written beside it and renamed over the
// name, so no existing file's content is ever written into. A linked name is
// left alone (`linked`); a folder at the name, or any failure, is `failed`.
Replacement replace_file_no_follow(const std::filesystem::path& path, std::string_view bytes);

// Hidden and not content indexed; failures are ignored.
void hide_trap_file(const std::filesystem::path& path);

// Reads a regular file of at most `max_bytes` and deletes it when `is_ours`
// accepts its bytes, all through one handle that nobody may write meanwhile:
// the file deleted is the file that was judged. True when it went.
bool delete_if_content(const std::filesystem::path& path, std::size_t max_bytes,
                       const std::function<bool(std::string_view)>& is_ours);

}  // namespace quorv::organs
