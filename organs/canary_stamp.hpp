#pragma once
// What one metadata read tells of a canary: a write through any of the file's
// names moves its size or its last-write time, where a read moves neither.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorv::organs {

struct CanaryStamp {
  std::uint64_t size = 0;       // a link or a folder at the name has none of its own: 0
  std::int64_t last_write = 0;  // in the file system's own units
  friend bool operator==(const CanaryStamp&, const CanaryStamp&) = default;
};

// The entry at `path` itself, never what a link points to, without opening
// it for reading (a locked file still answers); none when nothing is there.
std::optional<CanaryStamp> canary_stamp(const std::filesystem::path& path);

}  // namespace quorv::organs
