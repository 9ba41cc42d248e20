#pragma once
// The page host's loopback server: one thread accepts and watches the new
// connections until each has sent a whole request head; then a thread serves
// it (an event stream holds its connection for as long as the page reads it).
// Commands and window requests are carried out by the console.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/quorv-app/commands/command_call.hpp"
#include "app/quorv-app/pagehost/event_hub.hpp"
#include "app/quorv-app/pagehost/page_routes.hpp"
#include "sys/handle.hpp"

namespace quorv::app {

class PageBridge {
 public:
  virtual ~PageBridge() = default;
  // Both block the connection's thread until the console has answered.
  virtual CommandResult invoke(std::string command, nlohmann::json args) = 0;
  virtual CommandResult window(WindowOp op) = 0;
};

class PageServer {
 public:
  // Listens on 127.0.0.1:`preferred`, or on a port the system picks when that
  // one is taken or none is given.
  static std::expected<std::unique_ptr<PageServer>, std::string> listen(std::optional<std::uint16_t> preferred);
  ~PageServer();

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // Starts accepting; the three live as long as the process.
  std::expected<void, std::string> serve(const PageRoutes& routes, PageBridge& bridge, EventHub& events);

 private:
  PageServer(std::uintptr_t socket, std::uint16_t port) : socket_(socket), port_(port) {}
  std::uintptr_t socket_;
  std::uint16_t port_;
  std::atomic<bool> stopping_{false};
  sys::Handle door_;
};

}  // namespace quorv::app
