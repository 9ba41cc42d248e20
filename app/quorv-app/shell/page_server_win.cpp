#include <winsock2.h>

#include <ws2tcpip.h>

#include <atomic>
#include <chrono>

#include "app/quorv-app/shell/page_server.hpp"
#include "sys/thread.hpp"

namespace quorv::app {
namespace {

// An idle connection is dropped after this long; the page opens another.
constexpr DWORD kIdleTimeoutMs = 120'000;
// More connections than this at once are refused: the page needs a handful.
constexpr int kMaxConnections = 32;
constexpr auto kPingEvery = std::chrono::seconds(15);
constexpr std::size_t kServeThreadStack = 256 * 1024;

std::atomic<int> open_connections{0};

bool send_all(SOCKET socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = send(socket, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

struct Shared {
  const PageRoutes& routes;
  PageBridge& bridge;
  EventHub& events;
};

void stream_events(SOCKET socket, EventHub& events) {
  const auto stream = events.open();
  if (!send_all(socket, event_stream_head())) return;
  for (;;) {
    const auto next = stream->next(std::chrono::duration_cast<std::chrono::milliseconds>(kPingEvery));
    if (!next) return;
    if (!send_all(socket, next->empty() ? kEventPing : std::string_view(*next))) return;
  }
}

// Reads requests one after the other on one connection until it closes, fails
// or turns into an event stream.
void serve_connection(SOCKET socket, Shared shared) {
  std::string buffer;
  char chunk[16 * 1024];
  for (;;) {
    std::optional<std::size_t> head_end;
    while (!(head_end = head_length(buffer))) {
      if (buffer.size() > kMaxHeadBytes) return;
      const int got = recv(socket, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    auto request = parse_request_head(std::string_view(buffer).substr(0, *head_end));
    const auto length = request ? body_length(*request) : std::unexpected(request.error());
    if (!request || !length) {
      send_all(socket, serialize_response(empty_reply(400)));
      return;
    }
    while (buffer.size() < *head_end + *length) {
      const int got = recv(socket, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    request->body = buffer.substr(*head_end, *length);
    buffer.erase(0, *head_end + *length);

    const Route route = shared.routes.route(*request);
    HttpResponse response;
    if (const auto* ready = std::get_if<HttpResponse>(&route)) {
      response = *ready;
    } else if (const auto* invoke = std::get_if<InvokeRoute>(&route)) {
      response = bridge_reply(shared.bridge.invoke(invoke->command, invoke->args));
    } else if (const auto* window = std::get_if<WindowRoute>(&route)) {
      response = bridge_reply(shared.bridge.window(window->op));
    } else {
      stream_events(socket, shared.events);
      return;
    }
    if (!send_all(socket, serialize_response(response))) return;
  }
}

}  // namespace

std::expected<std::unique_ptr<PageServer>, std::string> PageServer::listen(std::optional<std::uint16_t> preferred) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return std::unexpected(std::string("les sockets sont indisponibles"));
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET)
    return std::unexpected("le socket est refuse (" + std::to_string(WSAGetLastError()) + ")");
  // Nobody else may bind the same port beside us and take the page's calls.
  BOOL exclusive = TRUE;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(preferred.value_or(0));
  bool bound = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!bound && preferred) {
    address.sin_port = 0;
    bound = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  if (!bound || ::listen(socket, SOMAXCONN) != 0) {
    const int error = WSAGetLastError();
    closesocket(socket);
    return std::unexpected("le port local est refuse (" + std::to_string(error) + ")");
  }
  int size = sizeof address;
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  return std::unique_ptr<PageServer>(new PageServer(socket, ntohs(address.sin_port)));
}

PageServer::~PageServer() { closesocket(static_cast<SOCKET>(socket_)); }

std::expected<void, std::string> PageServer::serve(const PageRoutes& routes, PageBridge& bridge, EventHub& events) {
  const SOCKET listener = static_cast<SOCKET>(socket_);
  const Shared shared{routes, bridge, events};
  auto started = sys::start_named_thread("quorv-page", kServeThreadStack, [listener, shared] {
    for (;;) {
      SOCKET client = accept(listener, nullptr, nullptr);
      if (client == INVALID_SOCKET) {
        if (WSAGetLastError() == WSAENOTSOCK) return;
        continue;
      }
      if (open_connections.load() >= kMaxConnections) {
        closesocket(client);
        continue;
      }
      DWORD timeout = kIdleTimeoutMs;
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
      ++open_connections;
      auto served = sys::start_named_thread("quorv-page-connexion", kServeThreadStack, [client, shared] {
        serve_connection(client, shared);
        closesocket(client);
        --open_connections;
      });
      if (!served) {
        closesocket(client);
        --open_connections;
      }
    }
  });
  if (!started) return std::unexpected("le fil de la page doit demarrer (" + std::to_string(started.error()) + ")");
  return {};
}

}  // namespace quorv::app
