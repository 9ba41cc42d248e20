#pragma once
// Speaking to a running console as its page does: the address file its run
// writes, and a request on a loopback connection of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorv::testing {

// A whole file's bytes; empty when there is none or it cannot be read.
std::string read_all(const std::filesystem::path& path);

// What a console's address file says: its page's origin ("http://127.0.0.1:port"),
// the run's key and the port.
struct ConsoleAddress {
  std::string origin;
  std::string secret;
  std::uint16_t port = 0;
  std::string host() const { return origin.substr(7); }
};
// None until the file holds its whole line: the console writes it after making
// the file, so a reader may find it missing, empty or, in principle, cut.
std::optional<ConsoleAddress> read_console_address(const std::filesystem::path& file);

struct HttpReply {
  int status = 0;  // 0: no reply (refused connection, or closed before one)
  std::string head;
  std::string body;
  bool has(const std::string& header_line) const {
    return head.find("\r\n" + header_line + "\r\n") != std::string::npos;
  }
};

// One request on a loopback connection of its own, read to the connection's
// end. The caller has started Winsock.
HttpReply http_exchange(std::uint16_t port, const std::string& request);

}  // namespace quorv::testing
