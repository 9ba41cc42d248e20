// Test helper: the console's link thread for a few seconds, copied beside the
// guard as Quorvane.exe. It prints one line per exchange ("<request> -> <reply>",
// a snapshot shown as Frame(snapshot)), queues one Answer once the link is up
// and says "linked after <ms> ms", and ends with "up=<0|1> reconnects=<n>
// snapshots=<n> unknown_caller=<value>" and "stale=<true|false>" as the page
// would be told it.
//
// Arguments: the number of seconds to run, "ticks:<n>" to run n ticks (time
// the process spends suspended then does not count), "until-failed" to run
// until an exchange fails, or "until-stale" to run until the link, once up,
// calls the guard stale; "arret" as the second one queues a stop of the guard
// one second after the link is up.
#include <cstdio>
#include <optional>
#include <string>

#include "app/quorv-app/commands/state_reply.hpp"
#include "app/quorv-app/link/desktop_facts_win.hpp"
#include "app/quorv-app/link/guard_peer_win.hpp"
#include "app/quorv-app/link/link_platform_win.hpp"
#include "app/quorv-app/link/link_thread.hpp"
#include "canal/guard_server_win.hpp"
#include "canal/pipe_name.hpp"

using namespace quorv;

namespace {

int snapshots = 0;
int failed_exchanges = 0;

class LoggedConnection final : public app::GuardConnection {
 public:
  explicit LoggedConnection(std::unique_ptr<app::GuardConnection> inner) : inner_(std::move(inner)) {}
  std::optional<canal::GuardReply> exchange(canal::Request request) override {
    const std::string name(canal::kRequestVariantNames[request.index()]);
    auto reply = inner_->exchange(std::move(request));
    std::string shown = "<failed>";
    if (!reply) ++failed_exchanges;
    if (reply && reply->kind == canal::GuardReply::Kind::Frame && reply->text) {
      ++snapshots;
      shown = "Frame(snapshot)";
    } else if (reply) {
      shown = canal::debug_text(*reply);
    }
    std::printf("%s -> %s\n", name.c_str(), shown.c_str());
    std::fflush(stdout);  // a test reads the exchanges while the link runs
    return reply;
  }

 private:
  std::unique_ptr<app::GuardConnection> inner_;
};

class LoggedPlatform final : public app::LinkPlatform {
 public:
  explicit LoggedPlatform(app::LinkPlatform& inner) : inner_(inner) {}
  Clock::time_point now() override { return inner_.now(); }
  void sleep_for(Clock::duration d) override { inner_.sleep_for(d); }
  std::unique_ptr<app::GuardConnection> connect() override {
    auto connection = inner_.connect();
    if (!connection) return nullptr;
    return std::make_unique<LoggedConnection>(std::move(connection));
  }
  std::expected<void, std::string> request_distress_combo(app::DistressListener& l,
                                                          app::DistressCombination c) override {
    return inner_.request_distress_combo(l, c);
  }

 private:
  app::LinkPlatform& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string length = argc > 1 ? argv[1] : "3";
  const bool by_ticks = length.starts_with("ticks:");
  const bool until_failed = length == "until-failed";
  const bool until_stale = length == "until-stale";
  const int ticks = by_ticks ? std::stoi(length.substr(6)) : 0;
  const int seconds = by_ticks || until_failed || until_stale ? 0 : std::stoi(length);
  const bool stop_guard = argc > 2 && std::string(argv[2]) == "arret";
  app::Win32LinkPlatform real(canal::pipe_name(), app::guard_path_beside_console(), canal::guard_account_rule());
  LoggedPlatform platform(real);
  app::Win32DesktopFacts desktop;
  app::Link link;
  app::LinkThread thread(link, platform, desktop, app::start_distress_listener());

  const auto start = platform.now();
  const auto end = start + std::chrono::seconds(seconds);
  bool answered = false;
  std::optional<app::LinkPlatform::Clock::time_point> up_since;
  bool stop_sent = false;
  const auto going = [&](int tick) {
    if (until_failed) return failed_exchanges == 0;
    if (until_stale) return !up_since || app::link_status(link, platform.now()).at("stale") != true;
    return by_ticks ? tick < ticks : platform.now() < end;
  };
  for (int tick = 0; going(tick); ++tick) {
    thread.tick();
    if (link.up.load() && !answered) {
      app::link_send_answer(link, 4242, false, false, std::nullopt);
      answered = true;
      up_since = platform.now();
      std::printf(
          "linked after %lld ms\n",
          static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(*up_since - start).count()));
      std::fflush(stdout);
    }
    if (stop_guard && !stop_sent && up_since && platform.now() - *up_since > std::chrono::seconds(1)) {
      app::link_send(link, canal::requests::Arret{});
      stop_sent = true;
    }
  }
  std::string unknown_caller = "none";
  if (auto state = link.state(); state && state->contains("guard"))
    unknown_caller = state->at("guard").value("unknown_caller", nlohmann::json()).dump();
  std::printf("up=%d reconnects=%llu snapshots=%d unknown_caller=%s\n", link.up.load() ? 1 : 0,
              static_cast<unsigned long long>(link.reconnects.load()), snapshots, unknown_caller.c_str());
  std::printf("stale=%s\n", app::link_status(link, platform.now()).at("stale").dump().c_str());
  std::fflush(stdout);
  return 0;
}
