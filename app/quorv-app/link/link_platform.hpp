#pragma once
// What the link thread needs of the system beside the desktop facts: the
// clock, the pipe to the guard and the distress listener. Tests replace it.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/quorv-app/distress/distress_listener.hpp"
#include "canal/guard_reply.hpp"
#include "canal/request.hpp"

namespace quorv::app {

// One open connection to the guard; closed when destroyed.
class GuardConnection {
 public:
  virtual ~GuardConnection() = default;
  // One request and its reply; none on any failure, after which the
  // connection is not used again.
  virtual std::optional<canal::GuardReply> exchange(canal::Request request) = 0;
};

class LinkPlatform {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~LinkPlatform() = default;
  virtual Clock::time_point now() = 0;
  virtual void sleep_for(Clock::duration duration) = 0;
  // A connection to the guard; none when the pipe cannot be opened or when
  // something other than the guard serves it (that connection is closed
  // before anything is sent).
  virtual std::unique_ptr<GuardConnection> connect() = 0;
  // See request_distress_combo.
  virtual std::expected<void, std::string> request_distress_combo(DistressListener& listener,
                                                                  DistressCombination combination) = 0;
};

}  // namespace quorv::app
