// The page host over real loopback sockets: slow or idle local clients never
// keep a fresh page from loading and calling the bridge.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/quorv-app/shell/page_server.hpp"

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
// the connection ended first.
std::string status_line(std::uint16_t port, const std::string& request) {
  const SOCKET client = connect_to(port);
  if (client == INVALID_SOCKET) return {};
  DWORD timeout = 30'000;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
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

// Whether the server closes the connection within `limit`. A connection the
// server shut earlier answers a later byte with a reset: closed as well.
bool closed_within(SOCKET client, std::chrono::milliseconds limit) {
  const DWORD timeout = static_cast<DWORD>(limit.count());
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  char byte = 0;
  const int got = recv(client, &byte, 1, 0);
  if (got == 0) return true;
  const int error = got == SOCKET_ERROR ? WSAGetLastError() : 0;
  return error == WSAECONNRESET || error == WSAECONNABORTED;
}

TEST(PageServer, AFreshPageLoadsAndAnswersWhileThirtyTwoSlowClientsHoldConnections) {
  auto server = PageServer::listen(std::nullopt);
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::uint16_t port = (*server)->port();
  // The server's threads may outlive this test: what they use lives as long as the process.
  static PageRoutes* routes = nullptr;
  static VersionBridge bridge;
  static EventHub events;
  routes = new PageRoutes(port, kSecret);
  ASSERT_TRUE((*server)->serve(*routes, bridge, events).has_value());

  std::vector<SOCKET> slow;
  for (int i = 0; i < 32; ++i) {
    const SOCKET client = connect_to(port);
    ASSERT_NE(client, INVALID_SOCKET);
    send(client, "G", 1, 0);  // a request head begun, never finished
    slow.push_back(client);
  }
  const std::string host = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(status_line(port, "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n"), "HTTP/1.1 200 OK");
  const std::string body = R"({"cmd":"version"})";
  EXPECT_EQ(status_line(port, "POST /invoke HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                  "\r\nContent-Type: application/json\r\nx-quorv-key: " + kSecret +
                                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body),
            "HTTP/1.1 200 OK");

  // Trickling bytes does not keep a connection that never sent a whole request.
  for (const SOCKET client : slow) {
    send(client, "E", 1, 0);
    EXPECT_TRUE(closed_within(client, std::chrono::seconds(60)));
    closesocket(client);
  }
}

}  // namespace
}  // namespace quorv::app
