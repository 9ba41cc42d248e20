/*
 * Writes an export file on POSIX systems through a single descriptor. The file is opened,
 * inspected, emptied and filled through it, so the file that was checked is the one written, even
 * if the name changes hands meanwhile. The first error is the one returned.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/quorv-app/exports/export_file.hpp"

namespace quorv::exports {
namespace {

std::string errno_text() { return std::strerror(errno); }

}  // namespace

bool is_link(const std::filesystem::path& path) {
  struct stat info {};
  // lstat describes the link itself, where stat would describe its target. A path that does not
  // exist gives false.
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

WriteOutcome write_export_file(const std::filesystem::path& file, std::string_view bytes) {
  // Opened without truncation first, so a second name of another file is
  // found before anything of it is lost.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_text());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Taken before close, which may overwrite errno.
    const std::string error = errno_text();
    ::close(fd);
    return std::unexpected(error);
  }
  // A newly created file has one link. With more than one, truncating here would also empty the
  // file under its other name.
  if (!S_ISREG(info.st_mode) || info.st_nlink > 1) {
    ::close(fd);
    return std::unexpected("un autre fichier porte deja le nom " + file.filename().string());
  }
  WriteOutcome outcome;
  if (::ftruncate(fd, 0) != 0) outcome = std::unexpected(errno_text());
  while (outcome && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal arrived before any byte was taken, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outcome = std::unexpected(errno_text());
      break;
    }
    // write may take less than it was given: after 4 of 10 bytes, the next round offers the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // close can report a delayed write error, which counts unless an earlier one is already held.
  if (::close(fd) != 0 && outcome) outcome = std::unexpected(errno_text());
  return outcome;
}

}  // namespace quorv::exports
