// The page host over real loopback sockets: slow, idle or flooding local
// clients never keep a fresh page from loading and calling the bridge.
#include <winsock2.h>

#include <tlhelp32.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "app/quorv-app/shell/page_server.hpp"
#include "tests/support/wait.hpp"

namespace quorv::app {
namespace {

const std::string kSecret(64, 'a');

class VersionBridge final : public PageBridge {
 public:
  CommandResult invoke(std::string command, nlohmann::json) override { return nlohmann::ordered_json(command); }
  CommandResult window(WindowOp) override { return nlohmann::ordered_json(nullptr); }
};

SOCKET connect_to(std::uint16_t port) {
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (client != INVALID_SOCKET && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(client);
    return INVALID_SOCKET;
  }
  return client;
}

// The status line of the reply to `request` on a new connection; empty when
// the connection ended first. The reply is waited for however long it takes:
// CTest's time-out ends a test whose reply never comes.
std::string status_line(std::uint16_t port, const std::string& request) {
  const SOCKET client = connect_to(port);
  if (client == INVALID_SOCKET) return {};
  send(client, request.data(), static_cast<int>(request.size()), 0);
  std::string reply;
  char chunk[4096];
  while (reply.find("\r\n") == std::string::npos) {
    const int got = recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(got));
  }
  closesocket(client);
  return reply.substr(0, reply.find("\r\n"));
}

// Whether the server closes the connection, waited for however long it takes,
// rather than send something. A connection the server shut earlier answers a
// later byte with a reset: closed as well.
bool closed(SOCKET client) {
  char byte = 0;
  const int got = recv(client, &byte, 1, 0);
  if (got == 0) return true;
  const int error = got == SOCKET_ERROR ? WSAGetLastError() : 0;
  return error == WSAECONNRESET || error == WSAECONNABORTED;
}

struct Served {
  std::unique_ptr<PageServer> server;
  std::uint16_t port = 0;
  std::string host;
  EventHub* events = nullptr;
};

// A page host of its own for the test. The server's connection threads may
// outlive the test: what they use lives as long as the process.
Served serve_page() {
  auto server = PageServer::listen(std::nullopt);
  if (!server) {
    ADD_FAILURE() << server.error();
    return {};
  }
  const std::uint16_t port = (*server)->port();
  auto* routes = new PageRoutes(port, kSecret);
  auto* bridge = new VersionBridge;
  auto* events = new EventHub;
  if (!(*server)->serve(*routes, *bridge, *events)) ADD_FAILURE() << "serve";
  return {std::move(*server), port, "127.0.0.1:" + std::to_string(port), events};
}

std::string keyed_invoke(const std::string& host) {
  const std::string body = R"({"cmd":"version"})";
  return "POST /invoke HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
         "\r\nContent-Type: application/json\r\nx-quorv-key: " + kSecret +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::size_t own_threads() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

// Local programs without the key, each opening a connection at most every `pause` and
// keeping its last ones open: one sends nothing, one half a head, one a whole
// request without the key, one asks for a page file it never reads. The flood
// goes at the pace the host takes connections, however busy the machine: a
// caller with a whole request opens the next once the host has answered its
// last (read or not), the others once the host has answered anyone since
// their last. Faster, connections would wait in the system's queue before the
// host ever sees them, each keyed call behind all of them.
class Flood {
 public:
  Flood(std::uint16_t port, const std::string& host, int callers, std::chrono::milliseconds pause) {
    const std::string sends[] = {
        "",
        "GET / HT",
        "POST /invoke HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host + "\r\nContent-Length: 2\r\n\r\n{}",
        "GET /app.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
    };
    for (int i = 0; i < callers; ++i) {
      const bool whole = i % std::size(sends) >= 2;
      callers_.emplace_back([this, port, pause, whole, send_first = sends[i % std::size(sends)]] {
        std::deque<SOCKET> open;
        while (!stop_.load()) {
          const std::size_t answered = answered_.load();
          const SOCKET client = connect_to(port);
          if (client != INVALID_SOCKET) {
            if (!send_first.empty()) send(client, send_first.data(), static_cast<int>(send_first.size()), 0);
            open.push_back(client);
            opened_.fetch_add(1);
            if (whole && answered_by_host(client)) answered_.fetch_add(1);
          }
          while (!whole && !stop_.load() && answered_.load() == answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          if (open.size() > 32) {
            closesocket(open.front());
            open.pop_front();
          }
          std::this_thread::sleep_for(pause);
        }
        for (const SOCKET client : open) closesocket(client);
      });
    }
    sampler_ = std::thread([this] {
      while (!stop_.load()) {
        most_threads_ = std::max(most_threads_.load(), own_threads());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~Flood() {
    stop_ = true;
    for (std::thread& caller : callers_) caller.join();
    sampler_.join();
  }
  [[nodiscard]] std::size_t opened() const { return opened_.load(); }
  [[nodiscard]] std::size_t most_threads() const { return most_threads_.load(); }

 private:
  std::atomic<bool> stop_{false};
  // Whether the host answered or closed the connection; what it sent stays unread.
  static bool answered_by_host(SOCKET client) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client, &readable);
    return select(0, &readable, nullptr, nullptr, nullptr) == 1;
  }

  std::atomic<std::size_t> opened_{0};
  std::atomic<std::size_t> answered_{0};
  std::atomic<std::size_t> most_threads_{0};
  std::vector<std::thread> callers_;
  std::thread sampler_;
};

TEST(PageServer, AFreshPageLoadsAndAnswersWhileThirtyTwoSlowClientsHoldConnections) {
  const Served page = serve_page();
  ASSERT_NE(page.port, 0);
  const std::uint16_t port = page.port;

  std::vector<SOCKET> slow;
  for (int i = 0; i < 32; ++i) {
    const SOCKET client = connect_to(port);
    ASSERT_NE(client, INVALID_SOCKET);
    send(client, "G", 1, 0);  // a request head begun, never finished
    slow.push_back(client);
  }
  EXPECT_EQ(status_line(port, "GET / HTTP/1.1\r\nHost: " + page.host + "\r\n\r\n"), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_line(port, keyed_invoke(page.host)), "HTTP/1.1 200 OK");

  // Trickling bytes does not keep a connection that never sent a whole request.
  for (const SOCKET client : slow) {
    send(client, "E", 1, 0);
    EXPECT_TRUE(closed(client));
    closesocket(client);
  }
}

TEST(PageServer, UnderAKeylessConnectionFloodAFreshPageLoadsAndEveryKeyedCallIsAnswered) {
  const Served page = serve_page();
  ASSERT_NE(page.port, 0);
  const std::size_t threads_before = own_threads();
  // Four callers, one of each kind, each opening a connection every 12 ms.
  Flood flood(page.port, page.host, 4, std::chrono::milliseconds(12));
  while (flood.opened() < 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  int answered = 0;
  constexpr int kCalls = 20;
  for (int i = 0; i < kCalls; ++i)
    if (status_line(page.port, keyed_invoke(page.host)) == "HTTP/1.1 200 OK") ++answered;
  EXPECT_EQ(answered, kCalls);

  // A page load: its files, a call and its event stream, each on a new connection.
  const auto started = std::chrono::steady_clock::now();
  for (const std::string file : {"/", "/app.js", "/i18n.js", "/styles.css", "/tabs.css", "/ask.css"})
    EXPECT_EQ(status_line(page.port, "GET " + file + " HTTP/1.1\r\nHost: " + page.host + "\r\n\r\n"), "HTTP/1.1 200 OK")
        << file;
  EXPECT_EQ(status_line(page.port, keyed_invoke(page.host)), "HTTP/1.1 200 OK");
  EXPECT_EQ(
      status_line(page.port, "GET /events HTTP/1.1\r\nHost: " + page.host + "\r\nx-quorv-key: " + kSecret + "\r\n\r\n"),
      "HTTP/1.1 200 OK");
  const auto load_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::printf("flood: %zu connections opened, %d/%d keyed calls answered, page load %lld ms, threads %zu -> %zu\n",
              flood.opened(), answered, kCalls, static_cast<long long>(load_ms), threads_before, flood.most_threads());
}

// The head of the reply on `client` (up to its blank line); empty when the
// connection ended first.
std::string reply_head(SOCKET client) {
  std::string reply;
  char byte = 0;
  while (reply.find("\r\n\r\n") == std::string::npos && recv(client, &byte, 1, 0) == 1) reply += byte;
  return reply;
}

template <typename Condition>
bool within(std::chrono::seconds limit, Condition condition) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(PageServer, AnEventStreamIsGoneAsSoonAsItsPageClosesTheConnection) {
  const Served page = serve_page();
  ASSERT_NE(page.port, 0);
  const SOCKET client = connect_to(page.port);
  ASSERT_NE(client, INVALID_SOCKET);
  const std::string request = "GET /events HTTP/1.1\r\nHost: " + page.host + "\r\nx-quorv-key: " + kSecret + "\r\n\r\n";
  send(client, request.data(), static_cast<int>(request.size()), 0);
  ASSERT_EQ(reply_head(client).substr(0, 15), "HTTP/1.1 200 OK");
  testing::wait_until("the event stream", [&] { return page.events->open_streams() == 1; });

  const std::string event = event_text("quorv://essai", 1);
  page.events->emit(event);
  std::string received;
  char chunk[256];
  for (int got; received.find(event) == std::string::npos && (got = recv(client, chunk, sizeof chunk, 0)) > 0;)
    received.append(chunk, static_cast<std::size_t>(got));
  EXPECT_NE(received.find(event), std::string::npos);

  closesocket(client);
  // Well before a ping (every 15 s) could find the connection closed.
  EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return page.events->open_streams() == 0; }));
}

}  // namespace
}  // namespace quorv::app
