#pragma once
// A file read forward in blocks of whole lines, so that a walk over a journal
// holds one block at a time instead of the whole file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "journal/file_access.hpp"

namespace quorv::journal {

class LineBlocks {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{4} << 20;

  explicit LineBlocks(ReadOnlyFile file, std::size_t block_bytes = kBlockBytes);

  // The next block: the file's bytes that follow the previous block, up to and
  // including a line feed, or up to the file's end for its last line. A line
  // longer than a block comes whole in a larger block. False at the end of the
  // file, or when a read fails (then `failed()`).
  [[nodiscard]] bool next(std::string_view& block);
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  ReadOnlyFile file_;
  std::size_t block_bytes_;
  std::string buffer_;
  std::size_t consumed_ = 0;  // bytes at the buffer's front already given out
  std::uint64_t offset_ = 0;  // the file offset of the buffer's end
  bool at_end_ = false;
  bool failed_ = false;

  // Appends up to one block from the file; false when nothing more comes.
  bool read_more();
};

}  // namespace quorv::journal
