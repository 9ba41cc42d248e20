#pragma once
// The fixture files of a test program: the testdata/ folder beside its sources, fixed when the program is built
// (QUORV_TESTDATA_DIR), so a test finds them from any working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace quorv::testing {

inline std::filesystem::path testdata_path(std::string_view name) {
  const std::string_view root = QUORV_TESTDATA_DIR;
  return std::filesystem::path(std::u8string(root.begin(), root.end())) /
         std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The fixture's bytes. A missing fixture fails the test, naming the file, and reads as the empty text.
inline std::string testdata_bytes(std::string_view name) {
  const std::filesystem::path path = testdata_path(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "missing fixture " << path.string();
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quorv::testing
