#pragma once
// What an end-to-end test installs or copies lives in a folder that an object
// owns: the folder goes when the object goes, also when a failed assertion
// ends the test early.
#include <filesystem>
#include <string_view>

namespace quorv::testing {

class ScratchFolder {
 public:
  // Makes `path` anew (a leftover of an earlier run is removed first).
  explicit ScratchFolder(std::filesystem::path path);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// <temporary folder>\<prefix>-<this process's id>.
std::filesystem::path temp_folder_named(std::string_view prefix);

// Removes a file or folder, waiting while a program that ran from it is still
// ending (Windows refuses to delete a running program's file). Says on the
// test's output what it could not remove.
void remove_leftover(const std::filesystem::path& path);

}  // namespace quorv::testing
