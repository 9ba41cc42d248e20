/*
 * Reads, writes, deletes and splits the marker files, reporting trouble through return values or
 * dropping it, without throwing filesystem errors from the calls that take an error code.
 */
#include "substrate/state/marker_files.hpp"

#include <fstream>
#include <iterator>

namespace quorv::substrate {

// An empty path is a marker folder that could not be resolved: nothing is read or written.
std::optional<std::string> read_marker(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

bool write_marker(const std::filesystem::path& path, std::string_view text) {
  if (path.empty()) return false;
  std::error_code ec;
  // The error is not examined: if the folder is missing, opening the file fails and gives the
  // answer.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the result below.
  out.close();
  return !out.fail();
}

void delete_marker(const std::filesystem::path& path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

bool marker_exists(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

std::vector<std::string_view> marker_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A CR at the end of a text without a final LF is kept: "a\r\nb\r" gives "a" and "b\r". The
    // views point into the given text.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace quorv::substrate
