#pragma once
// The console's only network access: HTTPS requests to the update server.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorv::update {

inline constexpr std::string_view UPDATE_HOST = "maj.quorvane.com";
inline constexpr std::uint16_t UPDATE_PORT = 443;
inline constexpr std::string_view MANIFEST_PATH = "/maj/quorvane.json";
inline constexpr std::uint64_t MANIFEST_LIMIT = 65536;

// Network, TLS, time-out and size failures alike: callers cannot act on the
// difference.
struct RequestFailed {
  friend bool operator==(const RequestFailed&, const RequestFailed&) = default;
};

// The response body of one exchange, as the connection hands it over.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  // Bytes ready to read now; 0 when the body is complete.
  virtual std::expected<std::size_t, RequestFailed> available() = 0;
  // Bytes actually read into `into`; 0 when the body is complete.
  virtual std::expected<std::size_t, RequestFailed> read(std::span<char> into) = 0;
};

// The update server. The product always reaches it over WinHTTP; only tests
// put another in its place.
class HttpsConnection {
 public:
  virtual ~HttpsConnection() = default;
  // Sends one request and waits for the response's headers; its status is not
  // read: every body goes back to the caller, whose own checks judge it.
  virtual std::expected<std::unique_ptr<ResponseStream>, RequestFailed> send(std::string_view method,
                                                                             std::string_view path,
                                                                             std::optional<std::string_view> body) = 0;
};

// The whole response body, never more than `limit` bytes: a longer body fails
// as soon as the bytes announced would pass the limit, and is never truncated.
std::expected<std::string, RequestFailed> https_request(HttpsConnection& server, std::string_view method,
                                                        std::string_view path, std::optional<std::string_view> body,
                                                        std::uint64_t limit);

}  // namespace quorv::update
