#pragma once
// The guard's small marker files. Failures to write or delete are ignored by
// every caller: the next start finds the marker again and repeats its work.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::substrate {

std::optional<std::string> read_marker(const std::filesystem::path& path);
// Creates the folder with its parents, then replaces the file's whole content.
bool write_marker(const std::filesystem::path& path, std::string_view text);
void delete_marker(const std::filesystem::path& path);
bool marker_exists(const std::filesystem::path& path);

// Lines split at LF with one CR before the LF dropped; no empty last line for a final LF.
std::vector<std::string_view> marker_lines(std::string_view text);

}  // namespace quorv::substrate
