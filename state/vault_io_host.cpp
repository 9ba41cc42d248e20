#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "state/vault_io.hpp"

namespace quorv::state {
namespace {

FileError error_of(int code) {
  return FileError{code == ENOENT || code == ENOTDIR ? FileFault::missing : FileFault::other, std::strerror(code)};
}

}  // namespace

std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_of(errno));
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::close(fd);
      return std::unexpected(error_of(code));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::expected<void, FileError> file_metadata(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(error_of(errno));
  return {};
}

std::expected<void, std::string> write_then_rename(const std::filesystem::path& target,
                                                   const std::filesystem::path& temporary, std::string_view bytes) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(code)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

std::expected<void, FileError> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error))
    return std::unexpected(error_of(error ? error.value() : EEXIST));
  return {};
}

bool create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

bool has_nonempty_journal_file(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 6 || name.compare(name.size() - 6, 6, ".jsonl") != 0) continue;
    std::error_code size_error;
    const auto size = it->file_size(size_error);
    if (!size_error && size != 0) return true;
  }
  return false;
}

}  // namespace quorv::state
