// Fuzz target of the channel's reply reader, as the console and the probe read
// what the pipe's server sends (a program that took the pipe's name can send
// anything): replies frame after frame, the pipe's Busy among them. Each reply
// read must write back to a body that reads the same, Busy is never a reply,
// and reading from the connection must read as its frames' bodies do.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "canal/frame.hpp"
#include "canal/guard_reply.hpp"

namespace {

using namespace quorv::canal;

// Hands the input out in pieces whose sizes come from the input itself.
class InputStream : public ByteStream {
 public:
  explicit InputStream(std::string_view data) : data_(data) {}
  std::expected<std::size_t, ChannelError> read_some(std::span<char> buffer) override {
    if (data_.empty()) return 0;
    const std::size_t piece = std::min({buffer.size(), data_.size(), std::size_t{1} + (data_.size() % 5)});
    std::copy_n(data_.data(), piece, buffer.data());
    data_.remove_prefix(piece);
    return piece;
  }
  std::expected<std::size_t, ChannelError> write_some(std::span<const char> data) override { return data.size(); }

 private:
  std::string_view data_;
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  InputStream replies(input);
  InputStream frames(input);
  for (;;) {
    const auto reply = receive_reply(replies);
    const auto body = read_frame(frames);
    if (!body) {
      check(!reply && reply.error() == body.error());
      break;
    }
    check(reply == parse_guard_reply(*body));
    if (!reply) {
      // Busy is that one body, as the pipe writes it, and nothing else.
      check(reply.error() == (*body == kBusyReplyBody ? ChannelError::busy() : ChannelError::unreadable()));
      continue;
    }
    const std::string written = write_guard_reply(*reply);
    check(written != kBusyReplyBody);
    check(parse_guard_reply(written) == reply);
    check(!debug_text(*reply).empty());
  }
  return 0;
}
