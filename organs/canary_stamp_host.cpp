/*
 * Takes a canary's stamp from lstat, which describes a link itself instead of its target.
 */
#include <sys/stat.h>

#include "organs/canary_stamp.hpp"

namespace quorv::organs {

std::optional<CanaryStamp> canary_stamp(const std::filesystem::path& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return std::nullopt;
  // In nanoseconds: 2 s and 5 ns give 2000000005.
  const std::int64_t last_write = std::int64_t{entry.st_mtim.tv_sec} * 1'000'000'000 + entry.st_mtim.tv_nsec;
  return CanaryStamp{S_ISREG(entry.st_mode) ? static_cast<std::uint64_t>(entry.st_size) : 0, last_write};
}

}  // namespace quorv::organs
