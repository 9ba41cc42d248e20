#pragma once
// The byte stream a channel connection carries. The pipe is one; tests use
// scripted streams, so the framing is checked without a pipe.
#include <cstddef>
#include <expected>
#include <span>

#include "canal/channel_error.hpp"

namespace quorv::canal {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads at most buffer.size() bytes. 0 means the other end is gone.
  virtual std::expected<std::size_t, ChannelError> read_some(std::span<char> buffer) = 0;
  // Writes at most data.size() bytes and says how many went out.
  virtual std::expected<std::size_t, ChannelError> write_some(std::span<const char> data) = 0;
};

}  // namespace quorv::canal
