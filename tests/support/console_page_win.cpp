/*
 * Turns a console's address file into origin, key and port, and carries one HTTP request over a
 * blocking socket. A test reads the address first, then passes its port to the exchange with the
 * request text, which is sent as it stands. Failure to connect shows as a reply whose status stays
 * 0.
 */
#include <winsock2.h>

#include "tests/support/console_page.hpp"

#include <fstream>
#include <sstream>

namespace quorv::testing {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<ConsoleAddress> read_console_address(const std::filesystem::path& file) {
  const std::string line = read_all(file);
  // The newline ends the line, so a file without it is still being written.
  if (line.empty() || line.back() != '\n') return std::nullopt;
  const std::string address = line.substr(0, line.size() - 1);
  ConsoleAddress read;
  read.origin = address.substr(0, address.find("/#k="));
  read.secret = address.substr(address.find("#k=") + 3, 64);
  read.port = static_cast<std::uint16_t>(std::stoi(read.origin.substr(read.origin.rfind(':') + 1)));
  return read;
}

HttpReply http_exchange(std::uint16_t port, const std::string& request) {
  HttpReply reply;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    return reply;
  }
  send(s, request.data(), static_cast<int>(request.size()), 0);
  // Nothing more to send: the console closes the connection after its reply.
  shutdown(s, SD_SEND);
  std::string text;
  char buffer[16384];
  for (int got; (got = recv(s, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  closesocket(s);
  const auto end = text.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters long, with the status at offset 9.
  if (text.size() < 12 || end == std::string::npos) return reply;
  reply.status = std::stoi(text.substr(9, 3));
  // Keeps the last header's line end, without which has() could not match that header.
  reply.head = text.substr(0, end + 2);
  reply.body = text.substr(end + 4);
  return reply;
}

}  // namespace quorv::testing
