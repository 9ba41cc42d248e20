/*
 * Carries length-prefixed frames over a stream that may move fewer bytes than asked. Both
 * directions loop until the full count has passed, and the first stream error ends the call. After
 * a failed read the stream may stand in the middle of a frame, and no marker exists to find the
 * next one.
 */
#include "canal/frame.hpp"

#include <cstdint>

namespace quorv::canal {
namespace {

// An empty buffer succeeds without touching the stream, which is how a body of length 0 is read.
std::expected<void, ChannelError> read_exactly(ByteStream& stream, std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto got = stream.read_some(buffer.subspan(done));
    if (!got) return std::unexpected(got.error());
    // A read of 0 bytes means the other end is gone; without this exit the loop would never
    // finish.
    if (*got == 0) return std::unexpected(ChannelError::closed());
    done += *got;
  }
  return {};
}

std::expected<void, ChannelError> write_all(ByteStream& stream, std::span<const char> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    auto put = stream.write_some(data.subspan(done));
    if (!put) return std::unexpected(put.error());
    if (*put == 0) return std::unexpected(ChannelError::io("failed to write whole buffer"));
    done += *put;
  }
  return {};
}

}  // namespace

std::expected<std::string, ChannelError> read_frame(ByteStream& stream) {
  char prefix[4];
  if (auto r = read_exactly(stream, prefix); !r) return std::unexpected(r.error());
  // Going through unsigned char stops sign extension: where char is signed, a byte of 0x80 would
  // otherwise widen to 0xFFFFFF80 and overwrite the higher bytes.
  const std::uint32_t length = static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[0])) |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[1])) << 8 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[2])) << 16 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[3])) << 24;
  // Checked before the body is allocated, since a prefix can announce almost 4 GiB.
  if (length > kMaxFrameBytes) return std::unexpected(ChannelError::unreadable());
  std::string body(length, '\0');
  if (auto r = read_exactly(stream, body); !r) return std::unexpected(r.error());
  return body;
}

std::expected<void, ChannelError> write_frame(ByteStream& stream, std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  // One buffer, so a frame usually leaves in one write: on the pipe each write costs a round to the system.
  std::string frame;
  frame.reserve(4 + body.size());
  frame += static_cast<char>(length & 0xff);
  frame += static_cast<char>((length >> 8) & 0xff);
  frame += static_cast<char>((length >> 16) & 0xff);
  frame += static_cast<char>((length >> 24) & 0xff);
  frame += body;
  return write_all(stream, frame);
}

}  // namespace quorv::canal
