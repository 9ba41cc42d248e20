/*
 * Feeds literal texts to the parser and compares a serialized response byte for byte. The refusals
 * are split by the step that finds them: some fail in parse_request_head(), others parse well and
 * fail in body_length().
 */
#include "app/quorv-app/pagehost/http_message.hpp"

#include <gtest/gtest.h>

namespace quorv::app {
namespace {

TEST(HttpHead, ReadsTheRequestLineAndHeaders) {
  const std::string text =
      "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:9\r\nX-Quorv-Key:  abc \r\nContent-Length: 12\r\n\r\n{}";
  const auto end = head_length(text);
  ASSERT_TRUE(end);
  EXPECT_EQ(text.substr(*end), "{}");
  const auto head = parse_request_head(std::string_view(text).substr(0, *end));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(head->target, "/invoke");
  EXPECT_EQ(head->header("x-quorv-key"), "abc");
  // The announced 12 is returned although two body bytes are in the buffer: body_length() looks at
  // the head alone.
  EXPECT_EQ(body_length(*head).value(), 12u);
  // One CR LF ends the Host line, but the blank line has not come yet.
  EXPECT_FALSE(head_length("GET / HTTP/1.1\r\nHost: x\r\n"));
}

TEST(HttpHead, RefusesWhatCouldBeReadTwoWays) {
  // In turn: another version, an empty target, a header without a colon, and a name with a space
  // in it.
  const std::string bad[] = {
      "GET / HTTP/1.0\r\nHost: x\r\n\r\n",
      "GET  HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost x\r\n\r\n",
      "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n",
  };
  for (const std::string& text : bad) EXPECT_FALSE(parse_request_head(text)) << text;

  // These heads are well formed, so the refusal must come from body_length(). The limit is
  // 1,048,576 bytes, which makes 2,000,000 a valid number but TooLarge.
  const std::pair<std::string, HttpError> lengths[] = {
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HttpError::Malformed},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", HttpError::Malformed},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HttpError::Malformed},
      {"POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", HttpError::TooLarge},
  };
  for (const auto& [text, error] : lengths) {
    const auto head = parse_request_head(text);
    ASSERT_TRUE(head) << text;
    ASSERT_FALSE(body_length(*head)) << text;
    EXPECT_EQ(body_length(*head).error(), error);
  }
  EXPECT_EQ(parse_request_head(std::string(kMaxHeadBytes + 1, 'a')).error(), HttpError::TooLarge);
}

TEST(HttpResponseText, CarriesItsLength) {
  HttpResponse r;
  r.status = 403;
  r.headers.emplace_back("Cache-Control", "no-store");
  EXPECT_EQ(serialize_response(r), "HTTP/1.1 403 Forbidden\r\nCache-Control: no-store\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace quorv::app
