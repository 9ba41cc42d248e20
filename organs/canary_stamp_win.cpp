#include <windows.h>

#include "organs/canary_stamp.hpp"

namespace quorv::organs {

// One call by name: the answer is the file's own, not the copy kept in its
// folder entry, which a write through another name leaves as it was.
std::optional<CanaryStamp> canary_stamp(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const bool own_bytes = !(data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
  const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  const std::uint64_t last_write =
      (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  return CanaryStamp{own_bytes ? size : 0, static_cast<std::int64_t>(last_write)};
}

}  // namespace quorv::organs
