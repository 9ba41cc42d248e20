/*
 * Reads a file forward into one buffer and hands out views that end at the last line feed read so
 * far. Each call to next first erases what the previous call gave out, so a view is valid only
 * until then.
 */
#include "journal/line_blocks.hpp"

#include <cstring>
#include <span>
#include <utility>

namespace quorv::journal {

LineBlocks::LineBlocks(ReadOnlyFile file, std::size_t block_bytes) : file_(std::move(file)), block_bytes_(block_bytes) {
  buffer_.reserve(2 * block_bytes_);
}

bool LineBlocks::read_more() {
  if (at_end_ || failed_) return false;
  const std::size_t kept = buffer_.size();
  buffer_.resize(kept + block_bytes_);
  const std::optional<std::size_t> n = file_.read_at(offset_, std::span(buffer_).subspan(kept));
  // A failed read counts as zero bytes, which leaves just the kept ones.
  buffer_.resize(kept + n.value_or(0));
  if (!n) failed_ = true;
  if (n.value_or(0) == 0) {
    at_end_ = true;
    return false;
  }
  offset_ += *n;
  return true;
}

bool LineBlocks::next(std::string_view& block) {
  buffer_.erase(0, consumed_);
  consumed_ = 0;
  std::size_t searched = 0;
  for (;;) {
    const std::string_view unread(buffer_.data() + searched, buffer_.size() - searched);
    // The last line feed read so far ends the block.
    const std::size_t lf = unread.rfind('\n');
    if (lf != std::string_view::npos) {
      consumed_ = searched + lf + 1;
      break;
    }
    // Bytes already found to hold no line feed are not searched again.
    searched = buffer_.size();
    if (!read_more()) {
      // After a failed read the unfinished line is withheld, not passed off as the last.
      if (failed_) return false;
      consumed_ = buffer_.size();
      break;
    }
  }
  if (consumed_ == 0) return false;
  block = std::string_view(buffer_.data(), consumed_);
  return true;
}

}  // namespace quorv::journal
