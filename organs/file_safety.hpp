#pragma once
// File work in the user's folders never follows a link or junction: a planted
// one could send a removal or a read anywhere.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quorv::organs {

// A symbolic link, a junction or any other reparse point.
bool is_link_or_junction(const std::filesystem::path& path);

// Removes the file itself (never what a link points to); false on any failure.
bool remove_file_no_follow(const std::filesystem::path& path);

// The whole file when it is a regular file of at most `max_bytes`; none for a
// link, a larger file or any failure.
std::optional<std::string> read_small_file_no_follow(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace quorv::organs
