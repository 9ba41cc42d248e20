// Fuzz target for the channel's readers: request bodies, reply bodies and
// frames. A body that reads must write back to a text that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "canal/frame.hpp"
#include "canal/fuzz/chunked_stream.hpp"
#include "canal/guard_reply.hpp"
#include "canal/request.hpp"

namespace {

using namespace quorv::canal;
using quorv::canal::fuzz::ChunkedStream;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);

  if (auto request = parse_request(input)) {
    const std::string text = serialize_request(*request);
    auto again = parse_request(text);
    check(again.has_value() && *again == *request && serialize_request(*again) == text);
  }

  if (auto reply = parse_guard_reply(input)) check(parse_guard_reply(write_guard_reply(*reply)).value() == *reply);

  ChunkedStream stream(input, 7);
  for (;;) {
    auto body = read_frame(stream);
    if (!body) break;
    check(body->size() <= kMaxFrameBytes);
  }
  return 0;
}
