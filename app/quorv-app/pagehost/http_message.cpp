/*
 * Turns received bytes into a request, and a response into bytes. A caller finds the end of the
 * head with head_length(), gives that part to parse_request_head(), then asks body_length() how
 * many bytes follow. The parser stores header names in lower case, and the lookups and
 * body_length() rely on that because they compare names exactly.
 */
#include "app/quorv-app/pagehost/http_message.hpp"

#include <algorithm>
#include <charconv>

namespace quorv::app {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Changes ASCII letters only, whatever the locale: 'H' (72) becomes 'h' (104), and bytes above
  // 127 stay as they are.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return out;
}

// Holds for a non-empty run of HTTP token characters. Spaces, colons and control bytes fail, so a
// header name followed by a space before its colon is refused.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::ranges::all_of(text, [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Content Too Large";
    default: return "Error";
  }
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& [key, value] : headers) {
    if (key != name) continue;
    // A repeated name gives none even when both values agree, so no caller picks one of two.
    // has_header() tells this case from a missing header.
    if (found) return std::nullopt;
    found = value;
  }
  return found;
}

bool HttpRequest::has_header(std::string_view name) const {
  return std::ranges::any_of(headers, [&](const auto& h) { return h.first == name; });
}

std::optional<std::size_t> head_length(std::string_view buffer) {
  const std::size_t end = buffer.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  // Counts the four bytes of the blank line in: with "\r\n\r\n" at offset 20 the head is 24 bytes
  // long and the body starts at 24.
  return end + 4;
}

std::expected<HttpRequest, HttpError> parse_request_head(std::string_view head) {
  if (head.size() > kMaxHeadBytes) return std::unexpected(HttpError::TooLarge);
  if (head.ends_with("\r\n\r\n")) head.remove_suffix(4);
  HttpRequest request;
  std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  // The first and last spaces bound the target. "GET / HTTP/1.1" has them at 3 and 5, so the
  // target is the one character at 4; "GET  HTTP/1.1" has them at 3 and 4, which leaves it empty
  // and refused below.
  const std::size_t sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::unexpected(HttpError::Malformed);
  request.method = std::string(request_line.substr(0, sp1));
  request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  const std::string_view version = request_line.substr(sp2 + 1);
  if (!is_token(request.method) || request.target.empty() || request.target.find(' ') != std::string::npos ||
      version != "HTTP/1.1")
    return std::unexpected(HttpError::Malformed);

  // line_end is the CR LF before the next header; it becomes npos on the last line, which then
  // runs to the end of the head. A folded continuation line is refused, since its leading space
  // cannot be part of a name.
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
      return std::unexpected(HttpError::Malformed);
    const std::string_view value = trim(line.substr(colon + 1));
    // Lines are split at CR LF pairs, so a lone CR or LF would otherwise stay inside the value.
    if (value.find_first_of("\r\n") != std::string_view::npos) return std::unexpected(HttpError::Malformed);
    request.headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
  }
  return request;
}

std::expected<std::size_t, HttpError> body_length(const HttpRequest& head) {
  // No chunked bodies: a body of unknown length could be read two ways.
  if (head.has_header("transfer-encoding")) return std::unexpected(HttpError::Malformed);
  if (!head.has_header("content-length")) return 0;
  const auto text = head.header("content-length");
  if (!text || text->empty()) return std::unexpected(HttpError::Malformed);
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), length);
  // The whole value must be digits: "-1" and "12a" fail here. A number too big for size_t also
  // ends here, as Malformed; TooLarge is for one that fits but exceeds the limit.
  if (ec != std::errc() || end != text->data() + text->size()) return std::unexpected(HttpError::Malformed);
  if (length > kMaxBodyBytes) return std::unexpected(HttpError::TooLarge);
  return length;
}

std::string serialize_response(const HttpResponse& response) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
  out.append(reason_phrase(response.status)).append("\r\n");
  for (const auto& [name, value] : response.headers) out.append(name).append(": ").append(value).append("\r\n");
  // The length comes from the body itself, so response.headers must not carry a Content-Length of
  // its own.
  out.append("Content-Length: ").append(std::to_string(response.body.size())).append("\r\n\r\n");
  out.append(response.body);
  return out;
}

}  // namespace quorv::app
