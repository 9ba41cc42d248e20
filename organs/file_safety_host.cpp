#include <fstream>
#include <sstream>

#include "organs/file_safety.hpp"

namespace quorv::organs {
namespace fs = std::filesystem;

bool is_link_or_junction(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

bool is_plain_directory(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return false;
  for (fs::path p = path; p.has_relative_path(); p = p.parent_path())
    if (is_link_or_junction(p)) return false;
  return true;
}

bool remove_file_no_follow(const fs::path& path) {
  std::error_code ec;
  // remove() deletes a link itself, never its target.
  return fs::remove(path, ec);
}

std::optional<std::string> read_small_file_no_follow(const fs::path& path, std::size_t max_bytes) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size > max_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

std::optional<std::uint64_t> entry_size_no_follow(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  if (!fs::is_regular_file(status)) return 0;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

bool create_new_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush()) return true;
  fs::remove(path, ec);
  return false;
}

bool is_linked_name(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (fs::is_symlink(status)) return true;
  return fs::is_regular_file(status) && fs::hard_link_count(path, ec) > 1 && !ec;
}

Replacement replace_file_no_follow(const fs::path& path, std::string_view bytes) {
  if (is_linked_name(path)) return Replacement::linked;
  fs::path beside = path;
  beside += ".quorv-new";
  (void)remove_file_no_follow(beside);
  if (!create_new_file(beside, bytes)) return Replacement::failed;
  std::error_code ec;
  fs::rename(beside, path, ec);  // refused over a folder
  if (!ec) return Replacement::written;
  (void)remove_file_no_follow(beside);
  return Replacement::failed;
}

void hide_trap_file(const fs::path&) {}  // the host build has no such attributes

bool delete_if_content(const fs::path& path, std::size_t max_bytes,
                       const std::function<bool(std::string_view)>& is_ours) {
  const auto bytes = read_small_file_no_follow(path, max_bytes);
  return bytes && is_ours(*bytes) && remove_file_no_follow(path);
}

}  // namespace quorv::organs
