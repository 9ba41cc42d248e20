#pragma once
// A frame on the pipe: the body's length as 4 bytes, little-endian, then the
// body (UTF-8 JSON), nothing between frames.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "canal/byte_stream.hpp"
#include "canal/channel_error.hpp"

namespace quorv::canal {

// The largest body any side sends or accepts; a body of exactly this size is accepted.
inline constexpr std::size_t kMaxFrameBytes = 0x400000;

// The next frame's body. Closed when the other end goes before the count is
// reached; Unreadable for a length over kMaxFrameBytes, whose body is left
// unread (the caller ends the connection).
std::expected<std::string, ChannelError> read_frame(ByteStream& stream);

// One frame; callers check the body against kMaxFrameBytes first.
std::expected<void, ChannelError> write_frame(ByteStream& stream, std::string_view body);

}  // namespace quorv::canal
