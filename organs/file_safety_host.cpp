#include <fstream>
#include <sstream>

#include "organs/file_safety.hpp"

namespace quorv::organs {

bool is_link_or_junction(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

bool remove_file_no_follow(const std::filesystem::path& path) {
  std::error_code ec;
  // remove() deletes a link itself, never its target.
  return std::filesystem::remove(path, ec);
}

std::optional<std::string> read_small_file_no_follow(const std::filesystem::path& path, std::size_t max_bytes) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > max_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

}  // namespace quorv::organs
