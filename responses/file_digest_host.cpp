/*
 * Hashes a file through POSIX calls with one reused buffer, so memory use does not grow with the
 * file.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "responses/file_digest.hpp"

namespace quorv::responses {

std::string file_digest(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "?";
  std::vector<std::uint8_t> buffer(1 << 16);
  sys::Sha256 hash;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any byte came; try again.
    if (n < 0 && errno == EINTR) continue;
    // On Linux a folder opens but fails here.
    if (n < 0) {
      ::close(fd);
      return "?";
    }
    if (n == 0) break;
    hash.update(std::span(buffer).first(static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return short_digest(hash.finish());
}

}  // namespace quorv::responses
