// Fuzz target of the channel's reply reader, as the console and the probe read
// what the pipe's server sends (a program that took the pipe's name can send
// anything): replies frame after frame, the pipe's Busy among them. Each reply
// read must write back to a body that reads the same, Busy is never a reply,
// and reading from the connection must read as its frames' bodies do.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "canal/frame.hpp"
#include "canal/fuzz/chunked_stream.hpp"
#include "canal/guard_reply.hpp"

namespace {

using namespace quorv::canal;
using quorv::canal::fuzz::ChunkedStream;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  ChunkedStream replies(input, 5);
  ChunkedStream frames(input, 5);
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
