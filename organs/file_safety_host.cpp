/*
 * Does the file work with POSIX calls and std::filesystem. Lookups by path use symlink_status,
 * which reports a link as a link instead of describing its target. NoFollowFile opens a descriptor
 * first and asks fstat about that, so the type, the size and the later reads concern one file.
 * Replacing a file chains the smaller functions: linked-name check, removal of a leftover,
 * creation beside the name, rename.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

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
  // The check above looks only at the last component, so the loop climbs through the parents: for
  // /a/b/c it tests /a/b/c, /a/b and /a, then stops at the root, which has no relative part.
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
  // Inserting an empty buffer sets the stream's failbit, so the state is not tested here: an empty
  // file gives an empty string, not none.
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

std::optional<NoFollowFile> NoFollowFile::open(const fs::path& path) {
  // Not blocking: a pipe at the name would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return NoFollowFile(fd, static_cast<std::uint64_t>(status.st_size));
}

NoFollowFile::NoFollowFile(NoFollowFile&& other) noexcept
    : native_(std::exchange(other.native_, -1)), size_(other.size_) {}

NoFollowFile::~NoFollowFile() {
  // A moved-from object holds -1, so the descriptor is closed once, by its last holder.
  if (native_ >= 0) ::close(static_cast<int>(native_));
}

std::optional<std::string> NoFollowFile::read_up_to(std::uint64_t max_bytes) {
  std::string bytes;
  char chunk[64 * 1024];
  while (bytes.size() < max_bytes) {
    // With a limit of 100000 and full reads, the first round asks for 65536 bytes and the second
    // for 34464. A short read just leads to another round.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof(chunk), max_bytes - bytes.size()));
    const ssize_t got = ::read(static_cast<int>(native_), chunk, want);
    // A signal came before any byte was read; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

bool create_new_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The flush pushes buffered bytes out, so that a write error shows while the file can still be
  // removed.
  if (out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush()) return true;
  fs::remove(path, ec);
  return false;
}

bool is_linked_name(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (fs::is_symlink(status)) return true;
  // On an error hard_link_count returns the largest value, which also exceeds 1; testing `ec`
  // after the call keeps that from counting as linked.
  return fs::is_regular_file(status) && fs::hard_link_count(path, ec) > 1 && !ec;
}

Replacement replace_file_no_follow(const fs::path& path, std::string_view bytes) {
  if (is_linked_name(path)) return Replacement::linked;
  fs::path beside = path;
  // Appended to the full name, so a.jpg becomes a.jpg.quorv-new in the same folder. A leftover
  // there has to go first, as create_new_file refuses a name that exists.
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
