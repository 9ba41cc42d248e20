#include <winsock2.h>

#include <ws2tcpip.h>

#include <chrono>
#include <variant>

#include "app/quorv-app/pagehost/connection_room.hpp"
#include "app/quorv-app/shell/page_server.hpp"
#include "sys/thread.hpp"

namespace quorv::app {
namespace {

using Clock = std::chrono::steady_clock;

// A connection that has served a request may wait this long for the next one;
// the page opens another when it is dropped.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
// A request head, and the first request of a connection counted from its
// opening, must arrive whole within this, however the bytes trickle in.
constexpr auto kRequestDeadline = std::chrono::seconds(5);
// The page needs a handful of connections of each kind.
constexpr std::size_t kWithoutKeyLimit = 32;
constexpr std::size_t kWithKeyLimit = 32;
constexpr auto kPingEvery = std::chrono::seconds(15);
constexpr std::size_t kServeThreadStack = 256 * 1024;

ConnectionRoom room(kWithoutKeyLimit, kWithKeyLimit);

// Appends what arrives before `deadline`; false at the deadline, a closed
// connection or an error.
bool receive_before(SOCKET socket, Clock::time_point deadline, std::string& buffer) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  const DWORD timeout = static_cast<DWORD>(left.count());
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  char chunk[16 * 1024];
  const int got = recv(socket, chunk, sizeof chunk, 0);
  if (got <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(got));
  return true;
}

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
// or turns into an event stream. A connection that sends no valid request in
// time is closed early.
void serve_connection(SOCKET socket, std::uint64_t id, Shared shared) {
  std::string buffer;
  bool served = false;
  const Clock::time_point opened = Clock::now();
  for (;;) {
    // Before its first request a connection has the request deadline from its
    // opening; later it may idle, until the next head begins.
    bool head_begun = !buffer.empty() || !served;
    Clock::time_point deadline = !served      ? opened + kRequestDeadline
                                 : head_begun ? Clock::now() + kRequestDeadline
                                              : Clock::now() + kIdleTimeout;
    std::optional<std::size_t> head_end;
    while (!(head_end = head_length(buffer))) {
      if (buffer.size() > kMaxHeadBytes) return;
      if (!receive_before(socket, deadline, buffer)) return;
      if (!head_begun) {
        head_begun = true;
        deadline = Clock::now() + kRequestDeadline;
      }
    }
    auto request = parse_request_head(std::string_view(buffer).substr(0, *head_end));
    const auto length = request ? body_length(*request) : std::unexpected(request.error());
    if (!request || !length) {
      send_all(socket, serialize_response(empty_reply(400)));
      return;
    }
    const Clock::time_point body_deadline = Clock::now() + kRequestDeadline;
    while (buffer.size() < *head_end + *length)
      if (!receive_before(socket, body_deadline, buffer)) return;
    request->body = buffer.substr(*head_end, *length);
    buffer.erase(0, *head_end + *length);
    served = true;

    const Route route = shared.routes.route(*request);
    // Only the bridge's routes are given to a request that holds the key.
    if (!std::holds_alternative<HttpResponse>(route) && !room.presented_key(id)) return;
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
      // The socket stays open until its connection leaves the room, so its
      // value names it alone meanwhile.
      const auto id = static_cast<std::uint64_t>(client);
      room.enter(id, [](std::uint64_t displaced) { shutdown(static_cast<SOCKET>(displaced), SD_BOTH); });
      auto served = sys::start_named_thread("quorv-page-connexion", kServeThreadStack, [client, id, shared] {
        serve_connection(client, id, shared);
        room.leave(id);
        closesocket(client);
      });
      if (!served) {
        room.leave(id);
        closesocket(client);
      }
    }
  });
  if (!started) return std::unexpected("le fil de la page doit demarrer (" + std::to_string(started.error()) + ")");
  return {};
}

}  // namespace quorv::app
