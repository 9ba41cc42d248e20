/*
 * Compares file digests with known SHA-256 values and with a hash made in memory, then tries paths
 * that cannot be read.
 */
#include "responses/file_digest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorv::responses {
namespace {

namespace fs = std::filesystem;

std::string write_file(const std::string& name, const std::string& bytes) {
  const fs::path path = fs::temp_directory_path() / name;
  // Binary mode keeps the bytes unchanged on Windows, and the temporary stream closes with this
  // statement, before the path is handed to a reader.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

TEST(FileDigest, FirstEightBytesOfSha256) {
  EXPECT_EQ(file_digest(write_file("quorv-digest-empty", "")), "e3b0c44298fc1c14");
  EXPECT_EQ(file_digest(write_file("quorv-digest-abc", "abc")), "ba7816bf8f01cfea");
  // Across several 64 KiB reads, with a last partial one.
  std::string big(3 * 65536 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  // The expected value hashes the same bytes in one call, so a skipped block would show.
  EXPECT_EQ(file_digest(write_file("quorv-digest-big", big)), short_digest(sys::sha256(big)));
}

TEST(FileDigest, UnreadableFileIsQuestionMark) {
  EXPECT_EQ(file_digest((fs::temp_directory_path() / "quorv-digest-none" / "x.exe").string()), "?");
  EXPECT_EQ(file_digest(fs::temp_directory_path().string()), "?");  // a folder
}

}  // namespace
}  // namespace quorv::responses
