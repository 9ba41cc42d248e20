#pragma once
// The little of HTTP/1.1 that the page host speaks: one request head with an
// optional body of known length, answered by one response.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorv::app {

// The page sends short heads and small bodies; anything larger is refused.
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct HttpRequest {
  std::string method;
  std::string target;
  // Names in lower case, values trimmed, in the order received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the only header of that name (lower case); none when it is
  // missing or given more than once.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
  [[nodiscard]] bool has_header(std::string_view name) const;
};

enum class HttpError { Malformed, TooLarge };

// Where the head ends in `buffer` (the offset just after the blank line); none
// while it is incomplete.
std::optional<std::size_t> head_length(std::string_view buffer);

// The request line and headers (without the blank line); the body is left
// empty. Content-Length gives the body's size; transfer codings are refused.
std::expected<HttpRequest, HttpError> parse_request_head(std::string_view head);

// The body's length that the head announces (0 without Content-Length).
std::expected<std::size_t, HttpError> body_length(const HttpRequest& head);

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The status line, the headers, Content-Length and the body.
std::string serialize_response(const HttpResponse& response);

}  // namespace quorv::app
