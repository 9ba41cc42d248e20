#pragma once
// The lines of a file from the last to the first, cut as LineSplitter cuts
// them, read in blocks from the end: finding the last entry of a long file
// costs its tail, not the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "journal/file_access.hpp"

namespace quorv::journal {

class BackwardLines {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

  // The file's first `length` bytes.
  BackwardLines(ReadOnlyFile& file, std::uint64_t length, std::size_t block_bytes = kBlockBytes);

  // The line before the previous one (the last line first). False at the
  // file's start, or when a read fails (then `failed()`).
  [[nodiscard]] bool previous(std::string_view& line);
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  ReadOnlyFile& file_;
  std::size_t block_bytes_;
  std::string window_;              // the file's bytes from `window_start_`
  std::uint64_t window_start_ = 0;  // file offset of the window's first byte
  std::uint64_t line_end_ = 0;      // file offset just after the next line to give
  bool terminated_ = false;         // whether a line feed follows that line
  bool done_ = false;
  bool failed_ = false;

  // Makes the window start earlier, so that it holds more of what precedes
  // `line_end_`; false when that fails.
  bool extend_window();
};

}  // namespace quorv::journal
