#pragma once
// A connection for the channel's fuzz targets: it hands the input out in
// chunks whose sizes come from the input itself, at most `most` bytes each,
// and takes every write.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "canal/frame.hpp"

namespace quorv::canal::fuzz {

class ChunkedStream : public ByteStream {
 public:
  ChunkedStream(std::string_view data, std::size_t most) : data_(data), most_(most) {}
  std::expected<std::size_t, ChannelError> read_some(std::span<char> buffer) override {
    if (data_.empty()) return 0;
    const std::size_t chunk = std::min({buffer.size(), data_.size(), std::size_t{1} + (data_.size() % most_)});
    std::copy_n(data_.data(), chunk, buffer.data());
    data_.remove_prefix(chunk);
    return chunk;
  }
  std::expected<std::size_t, ChannelError> write_some(std::span<const char> data) override { return data.size(); }

 private:
  std::string_view data_;
  std::size_t most_;
};

}  // namespace quorv::canal::fuzz
