/*
 * Implements the update server connection on WinHTTP in its synchronous mode. Each send opens its
 * own session, connection and request, waits for the response headers, then hands the three
 * handles to a response stream from which the caller pulls the body. The connection object itself
 * holds just the host and port, so one exchange leaves nothing behind for the next. A WinHTTP call
 * that fails while opening, sending or reading becomes a RequestFailed without further detail.
 */
#include <windows.h>
#include <winhttp.h>

#include <utility>

#include "app/quorv-app/update/winhttp_connection.hpp"
#include "sys/utf.hpp"

namespace quorv::update {
namespace {

constexpr wchar_t kUserAgent[] = L"Quorvane";
constexpr int kTimeoutMs = 10'000;
constexpr wchar_t kJsonHeader[] = L"Content-Type: application/json\r\n";

// Sole owner of a WinHTTP handle, closed on destruction. It can be moved but not copied, since a
// copy would close the same handle twice.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);  // a failure to close changes nothing for the caller
  }
  // The source is left null, so its destructor closes nothing.
  InternetHandle(InternetHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  InternetHandle& operator=(InternetHandle&&) = delete;
  InternetHandle(const InternetHandle&) = delete;
  [[nodiscard]] HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// Owns the exchange's three handles; the request closes first.
class WinHttpResponse : public ResponseStream {
 public:
  WinHttpResponse(InternetHandle session, InternetHandle connection, InternetHandle request)
      : session_(std::move(session)), connection_(std::move(connection)), request_(std::move(request)) {}

  std::expected<std::size_t, RequestFailed> available() override {
    // A size of 0 is a success, not a failure: it means that the body has ended.
    DWORD size = 0;
    if (!WinHttpQueryDataAvailable(request_.get(), &size)) return std::unexpected(RequestFailed{});
    return size;
  }

  std::expected<std::size_t, RequestFailed> read(std::span<char> into) override {
    DWORD read = 0;
    if (!WinHttpReadData(request_.get(), into.data(), static_cast<DWORD>(into.size()), &read))
      return std::unexpected(RequestFailed{});
    return read;
  }

 private:
  // Members are destroyed in reverse order of declaration, so this order closes the request, then
  // the connection, then the session that they were opened from. Keep it when adding or moving
  // members.
  InternetHandle session_;
  InternetHandle connection_;
  InternetHandle request_;
};

class WinHttpConnection : public HttpsConnection {
 public:
  WinHttpConnection(std::string host, std::uint16_t port) : host_(sys::widen(host)), port_(port) {}

  std::expected<std::unique_ptr<ResponseStream>, RequestFailed> send(std::string_view method, std::string_view path,
                                                                     std::optional<std::string_view> body) override {
    // The final 0 leaves out the asynchronous flag, so the calls below block until they finish. On
    // an early return, the handles opened so far are closed by their owners.
    InternetHandle session(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::unexpected(RequestFailed{});
    // The four limits apply separately to resolving, connecting, sending and receiving, so a whole
    // exchange can last longer than 10 seconds.
    WinHttpSetTimeouts(session.get(), kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
    InternetHandle connection(WinHttpConnect(session.get(), host_.c_str(), port_, 0));
    if (!connection) return std::unexpected(RequestFailed{});
    const std::wstring verb = sys::widen(method);
    const std::wstring object = sys::widen(path);
    // WINHTTP_FLAG_SECURE is what makes this HTTPS; the port number alone does not turn TLS on.
    InternetHandle request(WinHttpOpenRequest(connection.get(), verb.c_str(), object.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request) return std::unexpected(RequestFailed{});
    // The header length counts characters without the terminating null, hence the minus 1. The
    // body travels with an explicit length and needs no terminator; the cast is there because
    // WinHTTP declares the parameter non-const.
    const bool sent =
        body ? WinHttpSendRequest(request.get(), kJsonHeader, static_cast<DWORD>(std::size(kJsonHeader) - 1),
                                  const_cast<char*>(body->data()), static_cast<DWORD>(body->size()),
                                  static_cast<DWORD>(body->size()), 0)
             : WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
    // The response has to be received before any body data can be queried or read, so a stream is
    // created only after this succeeds.
    if (!sent || !WinHttpReceiveResponse(request.get(), nullptr)) return std::unexpected(RequestFailed{});
    return std::make_unique<WinHttpResponse>(std::move(session), std::move(connection), std::move(request));
  }

 private:
  std::wstring host_;
  INTERNET_PORT port_;
};

}  // namespace

std::unique_ptr<HttpsConnection> update_server() {
  return std::make_unique<WinHttpConnection>(std::string(UPDATE_HOST), UPDATE_PORT);
}

std::unique_ptr<HttpsConnection> winhttp_connection(std::string host, std::uint16_t port) {
  return std::make_unique<WinHttpConnection>(std::move(host), port);
}

}  // namespace quorv::update
