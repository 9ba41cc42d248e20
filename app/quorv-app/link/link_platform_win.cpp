/*
 * Opens the pipe to the guard, checks which program serves it, and wraps it in a connection that
 * gives each exchange its own deadline. The check comes before the wrapping, so no request leaves
 * on a pipe whose server did not pass it.
 */
#include "app/quorv-app/link/link_platform_win.hpp"

#include <thread>

#include "app/quorv-app/link/link_exchange.hpp"
#include "canal/guard_server_win.hpp"
#include "canal/pipe.hpp"
#include "canal/pipe_stream.hpp"

namespace quorv::app {
namespace {

// The guard answers at once, a snapshot within a few ticks: a reply this late
// is from a guard that no longer serves, and the link connects again.
constexpr std::chrono::seconds kReplyWait{10};

class PipeConnection final : public GuardConnection {
 public:
  // The stream is built on the member, since the parameter has been moved from by then; pipe_ must
  // stay declared before stream_ for this order to hold.
  explicit PipeConnection(canal::PipeHandle pipe) : pipe_(std::move(pipe)), stream_(pipe_) {}
  ~PipeConnection() override { canal::close_pipe(std::move(pipe_)); }
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  std::optional<canal::GuardReply> exchange(canal::Request request) override {
    // Renewed for each exchange, so the wait bounds one request with its reply and not the
    // connection's life.
    stream_.set_deadline(std::chrono::steady_clock::now() + kReplyWait);
    return link_exchange(stream_, std::move(request));
  }

 private:
  canal::PipeHandle pipe_;
  canal::PipeStream stream_;  // refers to pipe_
};

}  // namespace

LinkPlatform::Clock::time_point Win32LinkPlatform::now() { return Clock::now(); }

void Win32LinkPlatform::sleep_for(Clock::duration duration) { std::this_thread::sleep_for(duration); }

std::unique_ptr<GuardConnection> Win32LinkPlatform::connect() {
  auto pipe = canal::connect_pipe_client(pipe_name_);
  if (!pipe) return nullptr;
  if (!canal::serves_as_guard(canal::pipe_server_facts(*pipe, guard_path_), rule_)) {
    // No PipeConnection owns the pipe yet, so it is closed by hand.
    canal::close_pipe(std::move(*pipe));
    return nullptr;
  }
  return std::make_unique<PipeConnection>(std::move(*pipe));
}

std::expected<void, std::string> Win32LinkPlatform::request_distress_combo(DistressListener& listener,
                                                                           DistressCombination combination) {
  // The qualifier is needed: the bare name would find this member function.
  return app::request_distress_combo(listener, combination);
}

}  // namespace quorv::app
