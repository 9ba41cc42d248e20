#pragma once
// Writing an export into the folder the user chose. A link standing where the
// export's file or dossier folder goes is refused rather than followed, and a
// file with another name (a second hard link) is never written through.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorv::exports {

// The error is the system's message for the call that failed.
using WriteOutcome = std::expected<void, std::string>;

// The folder with any missing parents; an existing folder is fine.
WriteOutcome create_folder(const std::filesystem::path& folder);

// Like create_folder, and the last component must not be a link or junction.
WriteOutcome create_plain_folder(const std::filesystem::path& folder);

// Whether the path itself is a symbolic link, junction or other reparse point.
bool is_link(const std::filesystem::path& path);

// Creates the file or truncates it, and writes the bytes in one piece.
WriteOutcome write_export_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace quorv::exports
