#pragma once
// What the page host answers on its loopback port, decided over plain data:
// the page's files for anyone who names the host exactly, and the bridge
// (commands, window requests, events) only for the page that holds this
// run's secret.
#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "app/quorv-app/commands/command_call.hpp"
#include "app/quorv-app/pagehost/event_hub.hpp"
#include "app/quorv-app/pagehost/http_message.hpp"

namespace quorv::app {

// The window operations that the page may ask for; showing, hiding and focus
// are the console's own.
enum class WindowOp { Minimize, ToggleMaximize, StartDragging, Close };

struct InvokeRoute {
  std::string command;
  nlohmann::json args;
};
struct WindowRoute {
  WindowOp op;
};
struct EventsRoute {};

// A reply ready to send, or a bridge request for the host to carry out.
using Route = std::variant<HttpResponse, InvokeRoute, WindowRoute, EventsRoute>;

class PageRoutes {
 public:
  // `secret`: 64 lower-case hex digits, new for each run.
  PageRoutes(std::uint16_t port, std::string secret);

  [[nodiscard]] Route route(const HttpRequest& request) const;

  // "http://127.0.0.1:<port>", the page's origin.
  [[nodiscard]] const std::string& origin() const { return origin_; }
  // The page's address with the secret in its fragment, which browsers never send.
  [[nodiscard]] std::string address() const;
  [[nodiscard]] const std::string& policy() const { return policy_; }
  // The open page lost this run's secret (or outlived the run) and only a
  // fresh window reaches the console again: the last bridge call came without
  // the secret and no page that holds it reads its event stream. Any program
  // can make a call without the secret; it never makes a live page count as
  // locked out. Any thread may ask.
  [[nodiscard]] bool page_locked_out(const EventHub& pages) const {
    return locked_out_.load() && pages.open_streams() == 0;
  }

 private:
  [[nodiscard]] bool bridge_allowed(const HttpRequest& request) const;
  [[nodiscard]] Route page_file(const HttpRequest& request) const;

  std::uint16_t port_;
  std::string secret_;
  std::string host_;
  std::string origin_;
  std::string policy_;
  mutable std::atomic<bool> locked_out_{false};
};

// {"ok": value} or {"err": text}, as a 200 reply.
HttpResponse bridge_reply(const CommandResult& result);
// A refused or unreadable request: no body, nothing to learn from it.
HttpResponse empty_reply(int status);

// The head of the event stream, whose body lasts as long as the connection.
std::string event_stream_head();
// One event of the stream: "event: <name>\ndata: <JSON>\n\n".
std::string event_text(std::string_view name, const nlohmann::json& payload);
// Keeps an idle stream open through proxies and sleeping tabs.
inline constexpr std::string_view kEventPing = ": ping\n\n";

}  // namespace quorv::app
