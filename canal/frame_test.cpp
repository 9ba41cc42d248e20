// Frames, replies and request sending over a scripted byte stream.
#include "canal/frame.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "canal/guard_reply.hpp"
#include "canal/request.hpp"

namespace quorv::canal {
namespace {

// Hands out its input in the given pieces (one read each, an empty piece
// being a read of 0 bytes), then reports the other end gone. Writes are
// taken at most `write_chunk` bytes at a time.
class ScriptedStream : public ByteStream {
 public:
  // The front piece is the one being read; what a short buffer leaves of it stays in front for the
  // next read.
  std::deque<std::string> reads;
  // Counts each call, including those that return 0, so a test can prove that no further read was
  // tried.
  std::size_t reads_made = 0;
  std::string written;
  // The default takes a whole write at once; 0 makes a stream that never progresses yet reports no
  // error.
  std::size_t write_chunk = SIZE_MAX;
  // While set, writes fail with this error and nothing reaches `written`.
  std::optional<ChannelError> write_error;

  std::expected<std::size_t, ChannelError> read_some(std::span<char> buffer) override {
    ++reads_made;
    if (reads.empty()) return 0;
    std::string& piece = reads.front();
    const std::size_t n = std::min(piece.size(), buffer.size());
    std::copy_n(piece.begin(), n, buffer.begin());
    piece.erase(0, n);
    // An empty piece arrives here with n = 0 and is dropped too, so it causes exactly one read of
    // 0 bytes and the pieces behind it stay queued.
    if (piece.empty()) reads.pop_front();
    return n;
  }
  std::expected<std::size_t, ChannelError> write_some(std::span<const char> data) override {
    if (write_error) return std::unexpected(*write_error);
    const std::size_t n = std::min(data.size(), write_chunk);
    written.append(data.data(), n);
    return n;
  }
};

// Each cast keeps only the low byte, so le32(0x400001) gives 01 00 40 00. The braces build the
// string from a list of characters, which keeps its zero bytes.
std::string le32(std::uint32_t n) {
  return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
}

TEST(Frame, ReadsTheLargestBodyAndRefusesOneByteMoreWithoutReadingIt) {
  ScriptedStream s;
  s.reads = {le32(0x400000), std::string(0x400000, 'x')};
  auto body = read_frame(s);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->size(), 0x400000u);

  ScriptedStream over;
  // Prefix and body are separate pieces, so the one piece still queued afterwards shows that
  // read_frame stopped at the prefix.
  over.reads = {le32(0x400001), "body that must stay unread"};
  EXPECT_EQ(read_frame(over).error(), ChannelError::unreadable());
  EXPECT_EQ(over.reads.size(), 1u) << "the body was touched";
}

TEST(Frame, GathersPiecesAndTellsAClosedPeer) {
  ScriptedStream s;
  const std::string prefix = le32(5);
  // One byte per read makes read_exactly gather even the prefix over four calls.
  for (char c : prefix) s.reads.push_back(std::string(1, c));
  s.reads.push_back("he");
  s.reads.push_back("llo");
  EXPECT_EQ(read_frame(s).value(), "hello");

  ScriptedStream empty_body;
  empty_body.reads = {le32(0)};
  EXPECT_EQ(read_frame(empty_body).value(), "");
  EXPECT_EQ(empty_body.reads_made, 1u) << "nothing is read for an empty body";

  // The stream ends before the prefix, inside the prefix and inside the body; in the last case a
  // read of 0 bytes comes first, and the body queued behind it must not be picked up.
  const std::vector<std::deque<std::string>> cut_short = {{}, {"\x05\x00"}, {le32(5), "he"}, {le32(5), "", "hello"}};
  for (const auto& reads : cut_short) {
    ScriptedStream t;
    t.reads = reads;
    EXPECT_EQ(read_frame(t).error(), ChannelError::closed()) << reads.size();
  }
}

TEST(Frame, WritesLengthThenBodyThroughPartialWrites) {
  ScriptedStream s;
  // The frame is 4 + 5 = 9 bytes, so it leaves in three writes of 3, and the first cut falls
  // inside the prefix.
  s.write_chunk = 3;
  ASSERT_TRUE(write_frame(s, "hello").has_value());
  EXPECT_EQ(s.written, le32(5) + "hello");

  // Taking 0 bytes without an error has to end in an io error; otherwise write_all would loop
  // forever.
  ScriptedStream stuck;
  stuck.write_chunk = 0;
  EXPECT_EQ(write_frame(stuck, "x").error(), ChannelError::io("failed to write whole buffer"));
}

// Blanks are allowed around tokens, but names match by exact case. Kinds without a payload read as
// a bare name or with null, Frame takes null or a string, and Text and Failed need a string. A
// second key or trailing text spoils the whole reply.
TEST(GuardReply, ReadsEveryFormAndRefusesTheRest) {
  const struct {
    std::string body;
    std::optional<GuardReply> reply;  // none: Unreadable
  } cases[] = {
      {" \t\"Deposited\"\r\n ", GuardReply::deposited()},
      {"{\"Deposited\":null}", GuardReply::deposited()},
      {"\"Denied\"", GuardReply::denied()},
      {"{\"Frame\":null}", GuardReply::frame(std::nullopt)},
      {"{\"Frame\":\"{}\"}", GuardReply::frame("{}")},
      {"{ \"Text\" : \"1.0.5\" }", GuardReply::plain_text("1.0.5")},
      {"{\"Failed\":\"non\"}", GuardReply::failed("non")},
      {"", std::nullopt},
      {"\"deposited\"", std::nullopt},
      {"\"Frame\"", std::nullopt},
      {"\"Text\"", std::nullopt},
      {"{\"Text\":\"1.0.5\",\"x\":1}", std::nullopt},
      {"{\"Text\":null}", std::nullopt},
      {"{\"Text\":1}", std::nullopt},
      {"{\"Denied\":\"x\"}", std::nullopt},
      {"{\"Nope\":null}", std::nullopt},
      {"{}", std::nullopt},
      {"\"Denied\" x", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_guard_reply(c.body);
    if (c.reply) {
      ASSERT_TRUE(got.has_value()) << c.body;
      EXPECT_EQ(*got, *c.reply) << c.body;
    } else {
      EXPECT_EQ(got.error(), ChannelError::unreadable()) << c.body;
    }
  }
  // The pipe's word to a caller it cannot serve now is no reply but Busy.
  EXPECT_EQ(parse_guard_reply(kBusyReplyBody).error(), ChannelError::busy());
}

TEST(GuardReply, WritesCompactJsonThatReadsBack) {
  const struct {
    GuardReply reply;
    std::string text;
    std::string debug;
  } cases[] = {
      {GuardReply::frame(std::nullopt), "{\"Frame\":null}", "Frame(None)"},
      {GuardReply::frame("{\"a\":\"b/c\"}\n\x01"), "{\"Frame\":\"{\\\"a\\\":\\\"b/c\\\"}\\n\\u0001\"}",
       "Frame(Some(\"{\\\"a\\\":\\\"b/c\\\"}\\n\\u{1}\"))"},
      {GuardReply::plain_text("1.0.5"), "{\"Text\":\"1.0.5\"}", "Text(\"1.0.5\")"},
      {GuardReply::deposited(), "\"Deposited\"", "Deposited"},
      {GuardReply::denied(), "\"Denied\"", "Denied"},
      {GuardReply::failed("\xc3\xa9t\xc3\xa9\t\\"), "{\"Failed\":\"\xc3\xa9t\xc3\xa9\\t\\\\\"}",
       "Failed(\"\xc3\xa9t\xc3\xa9\\t\\\\\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_guard_reply(c.reply), c.text);
    EXPECT_EQ(debug_text(c.reply), c.debug);
    EXPECT_EQ(parse_guard_reply(c.text).value(), c.reply) << c.text;
  }
}

TEST(GuardReply, ReceiveReadsOneFrameAndPassesItsErrors) {
  ScriptedStream s;
  // The 8 characters of "Denied" with its quotes plus one blank make the announced 9; the blank
  // belongs to the body and is skipped by the parser.
  s.reads = {le32(9) + "\"Denied\"" + " "};
  EXPECT_EQ(receive_reply(s).value(), GuardReply::denied());

  // A frame of length 0 is read without error, so Unreadable comes from parsing; the stream below
  // fails earlier, while its prefix is read.
  ScriptedStream empty;
  empty.reads = {le32(0)};
  EXPECT_EQ(receive_reply(empty).error(), ChannelError::unreadable());

  ScriptedStream gone;
  EXPECT_EQ(receive_reply(gone).error(), ChannelError::closed());
}

TEST(SendRequest, WritesOneFrameUpToTheLimit) {
  // Forget's key is the only free text; 13 bytes of envelope: {"Forget":{"key":"…"}}
  const std::size_t envelope = serialize_request(requests::Forget{""}).size();
  // The letter k needs no JSON escape, so each one adds a single byte and the body comes out at
  // exactly kMaxFrameBytes.
  ScriptedStream fits;
  ASSERT_TRUE(send_request(fits, requests::Forget{std::string(kMaxFrameBytes - envelope, 'k')}).has_value());
  EXPECT_EQ(fits.written.size(), 4 + kMaxFrameBytes);
  EXPECT_EQ(fits.written.substr(0, 4), le32(kMaxFrameBytes));

  ScriptedStream over;
  EXPECT_EQ(send_request(over, requests::Forget{std::string(kMaxFrameBytes - envelope + 1, 'k')}).error(),
            ChannelError::unreadable());
  // The size has to be checked before the first write: a prefix already sent would commit the
  // connection to a body the reader refuses.
  EXPECT_TRUE(over.written.empty());

  ScriptedStream broken;
  broken.write_error = ChannelError::io("x (os error 232)");
  EXPECT_EQ(send_request(broken, requests::Ping{}).error().text(), "canal : x (os error 232)");
}

}  // namespace
}  // namespace quorv::canal
