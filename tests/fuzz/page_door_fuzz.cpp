// Fuzz target of the page host's door, where any local program's connections
// wait until they have sent a whole request head: the input is a play of
// connections coming, sending chunks, leaving and running out of time. The
// door must hold no more than its limit, let the first comer go when full,
// hand over a head with every byte its connection sent the moment the head is
// whole, and refuse one that grows past the size limit first; a head handed
// over is then read as the connection's thread reads it.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/quorv-app/pagehost/connection_door.hpp"
#include "app/quorv-app/pagehost/http_message.hpp"

namespace {

using quorv::app::ConnectionDoor;
using Clock = ConnectionDoor::Clock;
using Head = ConnectionDoor::Head;

constexpr Clock::duration kDeadline = std::chrono::seconds(5);

void check(bool ok) {
  if (!ok) std::abort();
}

class Play {
 public:
  explicit Play(std::string_view input) : input_(input) {}
  bool more() const { return !input_.empty(); }
  std::uint8_t byte() {
    if (input_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(input_.front());
    input_.remove_prefix(1);
    return b;
  }
  std::string_view bytes(std::size_t n) {
    const std::string_view taken = input_.substr(0, n);
    input_.remove_prefix(taken.size());
    return taken;
  }

 private:
  std::string_view input_;
};

// What the door should hold: the connections at it, in the order they came.
struct Waiting {
  std::uint64_t id;
  Clock::time_point opened;
  std::string sent;
};

void read_as_the_connection_does(std::string_view received) {
  const auto end = quorv::app::head_length(received);
  check(end.has_value());
  const auto request = quorv::app::parse_request_head(received.substr(0, *end));
  if (request) (void)quorv::app::body_length(*request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Play play(std::string_view(reinterpret_cast<const char*>(bytes), size));
  const std::size_t limit = 1 + play.byte() % 8;
  ConnectionDoor door(limit, kDeadline);
  std::deque<Waiting> model;
  std::uint64_t next_id = 1;
  Clock::time_point now{};
  const auto at_door = [&](std::uint64_t id) {
    for (auto it = model.begin(); it != model.end(); ++it)
      if (it->id == id) return it;
    return model.end();
  };

  while (play.more()) {
    const std::uint8_t op = play.byte();
    // Any id the play has used, or one it has not yet.
    const std::uint64_t id = play.byte() % (next_id + 1);
    switch (op % 5) {
      case 0: {
        const auto displaced = door.admit(next_id, now);
        if (model.size() >= limit) {
          check(displaced == model.front().id);
          model.pop_front();
        } else {
          check(!displaced);
        }
        model.push_back({next_id++, now, {}});
        break;
      }
      case 1:
      case 2: {
        // A chunk of the input, or a long run of one byte that takes a head past the limit.
        const std::string chunk = op % 5 == 1 ? std::string(play.bytes(play.byte()))
                                              : std::string(std::size_t{play.byte()} * 128, static_cast<char>(op));
        const auto heard = door.heard(id, chunk);
        const auto waiting = at_door(id);
        if (waiting == model.end()) {
          check(heard.head == Head::Incomplete && heard.received.empty());
          break;
        }
        waiting->sent += chunk;
        if (waiting->sent.find("\r\n\r\n") != std::string::npos) {
          check(heard.head == Head::Whole && heard.received == waiting->sent);
          read_as_the_connection_does(heard.received);
          model.erase(waiting);
        } else if (waiting->sent.size() > quorv::app::kMaxHeadBytes) {
          check(heard.head == Head::TooLarge);
          model.erase(waiting);
        } else {
          check(heard.head == Head::Incomplete && heard.received.empty());
        }
        break;
      }
      case 3:
        door.leave(id);
        if (const auto waiting = at_door(id); waiting != model.end()) model.erase(waiting);
        break;
      case 4: {
        now += std::chrono::milliseconds(std::uint64_t{play.byte()} * 40);
        std::vector<std::uint64_t> due;
        while (!model.empty() && model.front().opened + kDeadline <= now) {
          due.push_back(model.front().id);
          model.pop_front();
        }
        check(door.expire(now) == due);
        break;
      }
    }
    std::vector<std::uint64_t> ids;
    for (const Waiting& w : model) ids.push_back(w.id);
    check(door.waiting() == ids && ids.size() <= limit);
    check(door.next_deadline() == (model.empty() ? std::nullopt : std::optional(model.front().opened + kDeadline)));
  }
  return 0;
}
