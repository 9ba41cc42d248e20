// Fuzz target for the channel's readers: request bodies, reply bodies and
// frames. A body that reads must write back to a text that reads the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "canal/frame.hpp"
#include "canal/guard_reply.hpp"
#include "canal/request.hpp"

namespace {

using namespace quorv::canal;

// Hands the input out in pieces whose sizes come from the input itself.
class InputStream : public ByteStream {
 public:
  explicit InputStream(std::string_view data) : data_(data) {}
  std::expected<std::size_t, ChannelError> read_some(std::span<char> buffer) override {
    if (data_.empty()) return 0;
    const std::size_t piece = std::min({buffer.size(), data_.size(), std::size_t{1} + (data_.size() % 7)});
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

  if (auto request = parse_request(input)) {
    const std::string text = serialize_request(*request);
    auto again = parse_request(text);
    check(again.has_value() && *again == *request && serialize_request(*again) == text);
  }

  if (auto reply = parse_guard_reply(input)) check(parse_guard_reply(write_guard_reply(*reply)).value() == *reply);

  InputStream stream(input);
  for (;;) {
    auto body = read_frame(stream);
    if (!body) break;
    check(body->size() <= kMaxFrameBytes);
  }
  return 0;
}
