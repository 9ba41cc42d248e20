#include "journal/backward_lines.hpp"

#include <algorithm>
#include <span>

namespace quorv::journal {
namespace {

// Fills the buffer from `offset`; false when the file ends first or a read fails.
bool read_exactly(ReadOnlyFile& file, std::uint64_t offset, std::span<char> buffer) {
  while (!buffer.empty()) {
    const std::optional<std::size_t> n = file.read_at(offset, buffer);
    if (!n || *n == 0) return false;
    offset += *n;
    buffer = buffer.subspan(*n);
  }
  return true;
}

}  // namespace

BackwardLines::BackwardLines(ReadOnlyFile& file, std::uint64_t length, std::size_t block_bytes)
    : file_(file), block_bytes_(block_bytes), window_start_(length), line_end_(length) {
  if (length == 0) {
    done_ = true;
    return;
  }
  if (!extend_window()) return;
  // A final line feed ends the last line; it does not start an empty one.
  if (window_.back() == '\n') {
    --line_end_;
    terminated_ = true;
  }
}

bool BackwardLines::extend_window() {
  // Twice the part already held, so a long line costs few reads.
  const std::uint64_t held = line_end_ - window_start_;
  const std::uint64_t wanted = std::max<std::uint64_t>(block_bytes_, 2 * held);
  const std::uint64_t start = line_end_ > wanted ? line_end_ - wanted : 0;
  std::string bytes(static_cast<std::size_t>(window_start_ - start), '\0');
  if (!read_exactly(file_, start, bytes)) {
    failed_ = true;
    done_ = true;
    return false;
  }
  bytes.append(window_, 0, static_cast<std::size_t>(line_end_ - window_start_));
  window_ = std::move(bytes);
  window_start_ = start;
  return true;
}

bool BackwardLines::previous(std::string_view& line) {
  if (done_) return false;
  for (;;) {
    const std::string_view held(window_.data(), static_cast<std::size_t>(line_end_ - window_start_));
    const std::size_t lf = held.rfind('\n');
    if (lf == std::string_view::npos && window_start_ > 0) {
      if (!extend_window()) return false;
      continue;
    }
    const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
    line = held.substr(start);
    // One carriage return before a line feed belongs to the line's end.
    if (terminated_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lf == std::string_view::npos) {
      done_ = true;
    } else {
      line_end_ = window_start_ + lf;
      terminated_ = true;
    }
    return true;
  }
}

}  // namespace quorv::journal
