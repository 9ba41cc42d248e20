#include <winsock2.h>

#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <variant>

#include "app/quorv-app/pagehost/connection_door.hpp"
#include "app/quorv-app/pagehost/connection_room.hpp"
#include "app/quorv-app/pagehost/connection_threads.hpp"
#include "app/quorv-app/shell/page_server.hpp"
#include "sys/handle.hpp"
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
// A reply or an event that the peer does not take within this ends its connection.
constexpr DWORD kSendTimeoutMs = 15'000;
// One thread watches the listener and every connection at the door.
constexpr std::size_t kDoorLimit = FD_SETSIZE - 1;
// The page needs a handful of connections of each kind.
constexpr std::size_t kWithoutKeyLimit = 32;
constexpr std::size_t kWithKeyLimit = 32;
constexpr auto kPingEvery = std::chrono::seconds(15);
constexpr std::size_t kServeThreadStack = 256 * 1024;
// How long a connection's thread waits for the next connection before it ends.
constexpr auto kThreadKeep = std::chrono::seconds(30);
constexpr std::size_t kChunk = 16 * 1024;

// Appends what arrives before `deadline`; false at the deadline, a closed
// connection or an error.
bool receive_before(SOCKET socket, Clock::time_point deadline, std::string& buffer) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  const DWORD timeout = static_cast<DWORD>(left.count());
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  char chunk[kChunk];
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
  std::shared_ptr<ConnectionRoom> room;
  std::shared_ptr<ConnectionThreads> threads;
};

// Sends the stream's events until the hub closes, a send fails or the page
// stops reading: the page sends nothing on its event stream, so a read that
// completes (the browser closed the window or the page left) ends it at once.
void send_events(SOCKET socket, EventHub& events, HANDLE peer_done) {
  // Set from the emitting thread; it lives as long as the stream can be told.
  auto ready = std::make_shared<sys::Handle>(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!*ready) return;
  const auto stream = events.open([ready] { SetEvent(ready->get()); });
  if (!send_all(socket, event_stream_head())) return;
  const HANDLE waits[] = {peer_done, ready->get()};
  const auto ping_ms = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(kPingEvery).count());
  for (;;) {
    while (const auto text = stream->take())
      if (!send_all(socket, *text)) return;
    if (stream->closed()) return;
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, ping_ms);
    if (woke == WAIT_TIMEOUT) {
      if (!send_all(socket, kEventPing)) return;
    } else if (woke != WAIT_OBJECT_0 + 1) {
      return;
    }
  }
}

void stream_events(SOCKET socket, EventHub& events) {
  sys::Handle peer_done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!peer_done) return;
  WSAOVERLAPPED read{};
  read.hEvent = peer_done.get();
  char byte = 0;
  WSABUF into{1, &byte};
  DWORD flags = 0;
  // A read done at once has seen the peer's end already: the wait returns at once.
  if (WSARecv(socket, &into, 1, nullptr, &flags, &read, nullptr) != 0 && WSAGetLastError() != WSA_IO_PENDING) return;
  send_events(socket, events, peer_done.get());
  // The read must be over before what it writes to goes.
  CancelIoEx(reinterpret_cast<HANDLE>(socket), &read);
  DWORD got = 0;
  WSAGetOverlappedResult(socket, &read, &got, TRUE, &flags);
}

// Waits until `buffer` holds a whole request head. A connection may idle
// between requests, until the next head begins.
bool receive_head(SOCKET socket, std::string& buffer) {
  bool head_begun = !buffer.empty();
  Clock::time_point deadline = Clock::now() + (head_begun ? Clock::duration(kRequestDeadline) : kIdleTimeout);
  while (!head_length(buffer)) {
    if (buffer.size() > kMaxHeadBytes) return false;
    if (!receive_before(socket, deadline, buffer)) return false;
    if (!head_begun) {
      head_begun = true;
      deadline = Clock::now() + kRequestDeadline;
    }
  }
  return true;
}

// Reads requests one after the other on one connection until it closes, fails
// or turns into an event stream. `buffer` holds the first request's whole head
// (and what followed it) as the door received it.
void serve_connection(SOCKET socket, std::uint64_t id, const Shared& shared, std::string buffer) {
  for (bool first = true;; first = false) {
    if (!first) {
      if (!receive_head(socket, buffer)) return;
      shared.room->request_arrived(id);
    }
    const std::size_t head_end = head_length(buffer).value();
    auto request = parse_request_head(std::string_view(buffer).substr(0, head_end));
    const auto length = request ? body_length(*request) : std::unexpected(request.error());
    if (!request || !length) {
      send_all(socket, serialize_response(empty_reply(400)));
      return;
    }
    const Clock::time_point body_deadline = Clock::now() + kRequestDeadline;
    while (buffer.size() < head_end + *length)
      if (!receive_before(socket, body_deadline, buffer)) return;
    request->body = buffer.substr(head_end, *length);
    buffer.erase(0, head_end + *length);

    const Route route = shared.routes.route(*request);
    // Only the bridge's routes are given to a request that holds the key.
    if (!std::holds_alternative<HttpResponse>(route) && !shared.room->presented_key(id)) return;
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
    shared.room->answered(id);
  }
}

// A connection with a whole request head gets a thread of its own.
void hand_over(SOCKET client, std::string received, const Shared& shared) {
  // The socket stays open until its connection leaves the room, so its value
  // names it alone meanwhile.
  const auto id = static_cast<std::uint64_t>(client);
  u_long blocking = 0;
  if (ioctlsocket(client, FIONBIO, &blocking) != 0) {
    closesocket(client);
    return;
  }
  shared.room->enter(id, [](std::uint64_t displaced) { shutdown(static_cast<SOCKET>(displaced), SD_BOTH); });
  setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&kSendTimeoutMs), sizeof kSendTimeoutMs);
  const bool served = shared.threads->run([client, id, shared, received = std::move(received)]() mutable {
    serve_connection(client, id, shared, std::move(received));
    shared.room->leave(id);
    closesocket(client);
  });
  if (!served) {
    shared.room->leave(id);
    closesocket(client);
  }
}

// Reads what a connection at the door sent, without waiting (its socket, like
// the listener's, does not block); it leaves the door when it ended, sent a
// whole head (handed over) or too long a one.
void read_at_door(SOCKET client, ConnectionDoor& door, const Shared& shared) {
  char chunk[kChunk];
  const int got = recv(client, chunk, sizeof chunk, 0);
  if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return;
  if (got <= 0) {
    door.leave(static_cast<std::uint64_t>(client));
    closesocket(client);
    return;
  }
  auto heard = door.heard(static_cast<std::uint64_t>(client), std::string_view(chunk, static_cast<std::size_t>(got)));
  if (heard.head == ConnectionDoor::Head::Whole) {
    hand_over(client, std::move(heard.received), shared);
  } else if (heard.head == ConnectionDoor::Head::TooLarge) {
    closesocket(client);
  }
}

// Takes the connections waiting on the listener (it does not block), each at
// the door; one whose request is there already is read at once, so that a
// burst of others cannot push it out first.
void admit_waiting(SOCKET listener, ConnectionDoor& door, const Shared& shared) {
  for (std::size_t taken = 0; taken < kDoorLimit; ++taken) {
    const SOCKET client = accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    if (const auto displaced = door.admit(static_cast<std::uint64_t>(client), Clock::now()))
      closesocket(static_cast<SOCKET>(*displaced));
    read_at_door(client, door, shared);
  }
}

void close_all(ConnectionDoor& door) {
  for (const std::uint64_t id : door.waiting()) {
    door.leave(id);
    closesocket(static_cast<SOCKET>(id));
  }
}

// The door's thread: accepts, and watches every connection at the door until
// it sends a whole head, ends, or its deadline passes. Returns once `stopping`
// is set and the listener wakes it.
void watch_door(SOCKET listener, const Shared& shared, const std::atomic<bool>& stopping) {
  ConnectionDoor door(kDoorLimit, kRequestDeadline);
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    const std::vector<std::uint64_t> waiting = door.waiting();
    for (const std::uint64_t id : waiting) FD_SET(static_cast<SOCKET>(id), &readable);
    timeval wait{};
    timeval* wait_for = nullptr;
    if (const auto due = door.next_deadline()) {
      const auto left =
          std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count());
      wait.tv_sec = static_cast<long>(left / 1000);
      wait.tv_usec = static_cast<long>(left % 1000 * 1000);
      wait_for = &wait;
    }
    const int ready = select(0, &readable, nullptr, nullptr, wait_for);
    if (stopping.load()) {
      close_all(door);
      return;
    }
    if (ready == SOCKET_ERROR) {
      // With the listener alone the fault is its own, and it will not pass.
      if (waiting.empty()) return;
      close_all(door);
      continue;
    }
    for (const std::uint64_t id : waiting)
      if (FD_ISSET(static_cast<SOCKET>(id), &readable)) read_at_door(static_cast<SOCKET>(id), door, shared);
    for (const std::uint64_t id : door.expire(Clock::now())) closesocket(static_cast<SOCKET>(id));
    if (FD_ISSET(listener, &readable)) admit_waiting(listener, door, shared);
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

// The door's thread must be gone before the listener closes: a socket made
// afterwards may take the same value, and the door would accept its callers.
PageServer::~PageServer() {
  if (door_) {
    stopping_ = true;
    const SOCKET wake = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (wake != INVALID_SOCKET) connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
    WaitForSingleObject(door_.get(), INFINITE);
    if (wake != INVALID_SOCKET) closesocket(wake);
  }
  closesocket(static_cast<SOCKET>(socket_));
}

std::expected<void, std::string> PageServer::serve(const PageRoutes& routes, PageBridge& bridge, EventHub& events) {
  const SOCKET listener = static_cast<SOCKET>(socket_);
  u_long nonblocking = 1;
  if (ioctlsocket(listener, FIONBIO, &nonblocking) != 0)
    return std::unexpected("le port local est refuse (" + std::to_string(WSAGetLastError()) + ")");
  const auto start = [](ConnectionThreads::Job job) {
    return sys::start_named_thread("quorv-page-connexion", kServeThreadStack, std::move(job)).has_value();
  };
  const Shared shared{routes, bridge, events, std::make_shared<ConnectionRoom>(kWithoutKeyLimit, kWithKeyLimit),
                      ConnectionThreads::create(start, kThreadKeep)};
  auto started = sys::start_named_thread("quorv-page", kServeThreadStack,
                                         [this, listener, shared] { watch_door(listener, shared, stopping_); });
  if (!started) return std::unexpected("le fil de la page doit demarrer (" + std::to_string(started.error()) + ")");
  door_ = std::move(*started);
  return {};
}

}  // namespace quorv::app
