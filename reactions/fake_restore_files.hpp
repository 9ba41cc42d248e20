#pragma once
// A file system in memory for the restore's tests: files with their bytes,
// folders implied by the files under them, links and folders set by hand.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reactions/shadow_restore.hpp"

namespace quorv::substrate::testing {

class FakeRestoreFiles : public RestoreFiles {
 public:
  responses::DeviceMap devices;
  std::map<std::uint32_t, std::string> copy_drives;  // copies of no known volume are absent
  std::map<std::string, EntryKind> entries;          // links and empty folders; files go through add_file
  std::map<std::string, std::string> contents;
  std::vector<std::string> failing_copies;  // sources whose copy fails
  std::uint64_t paths_tried = 0;

  void add_file(const std::string& path, std::string bytes) {
    entries[path] = EntryKind::File;
    contents[path] = std::move(bytes);
  }

  std::optional<responses::DosPath> dos_path(std::string_view path) override {
    ++paths_tried;
    return responses::to_dos_path(path, devices);
  }
  std::string copy_root(std::uint32_t n) override { return responses::shadow_copy_root(n); }
  std::optional<std::string> copy_drive(std::uint32_t n) override {
    const auto it = copy_drives.find(n);
    if (it == copy_drives.end()) return std::nullopt;
    return it->second;
  }
  EntryKind entry_kind(const std::string& path) override {
    if (const auto it = entries.find(path); it != entries.end()) return it->second;
    const auto below = entries.lower_bound(path + "\\");
    if (below != entries.end() && below->first.starts_with(path + "\\")) return EntryKind::Directory;
    return EntryKind::Missing;
  }
  bool copy_to_new(const std::string& from, const std::string& to) override {
    if (entry_kind(from) != EntryKind::File || entry_kind(to) != EntryKind::Missing) return false;
    if (std::ranges::find(failing_copies, from) != failing_copies.end()) return false;
    add_file(to, contents[from]);
    return true;
  }
};

}  // namespace quorv::substrate::testing
