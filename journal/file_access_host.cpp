/*
 * Carries out the journal's file operations with POSIX calls. Descriptors are kept in the classes'
 * native field and given up in close. Failures come back as an empty optional or false, and the
 * read and write calls are repeated when a signal interrupts them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "journal/file_access.hpp"

namespace quorv::journal {

std::optional<std::string> read_file_shared(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // EINTR means that a signal came before any byte was read, so the same read is simply tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // Bytes read so far are dropped, so a caller never takes part of a file for the whole.
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return ReadOnlyFile(fd);
}

std::optional<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, std::span<char> buffer) {
  for (;;) {
    // pread leaves the file position alone, so each call depends only on its offset. It may give
    // fewer bytes than asked before the end.
    const ssize_t n = ::pread(static_cast<int>(native_), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
  }
}

std::optional<std::uint64_t> ReadOnlyFile::length() {
  struct stat info {};
  if (::fstat(static_cast<int>(native_), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

void ReadOnlyFile::close() {
  if (native_ != kClosed) ::close(static_cast<int>(native_));
  // Makes a second close harmless; the system may already have given the old number to another
  // file.
  native_ = kClosed;
}

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool delete_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<AppendFile> AppendFile::open(const std::filesystem::path& path) {
  // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW makes the open fail on
  // a link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  return AppendFile(fd);
}

bool AppendFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // If 4 of 10 bytes were taken, the next turn writes the other 6. A later failure leaves those
    // 4 in the file.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void AppendFile::close() {
  if (native_ != kClosed) ::close(static_cast<int>(native_));
  native_ = kClosed;
}

}  // namespace quorv::journal
