#pragma once
// The page host's door: connections that have not yet sent a whole request
// head wait here, all watched by one thread, and only a whole head earns a
// connection a thread of its own. Any local program can open connections as
// fast as it likes; those that send nothing then cost no thread, and when the
// door is full the one that came first makes way for the newcomer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::app {

class ConnectionDoor {
 public:
  using Clock = std::chrono::steady_clock;

  // `deadline`: how long a connection may take from its opening to a whole head.
  ConnectionDoor(std::size_t limit, Clock::duration deadline) : limit_(limit), deadline_(deadline) {}

  // A new connection. When the door is full the one that came first leaves
  // it: its id is returned, for it to be closed.
  [[nodiscard]] std::optional<std::uint64_t> admit(std::uint64_t id, Clock::time_point now);

  enum class Head { Incomplete, Whole, TooLarge };
  struct Heard {
    Head head;
    // Everything the connection sent, once it leaves the door with a whole head.
    std::string received;
  };
  // Bytes from a connection at the door. A whole head or one past the size
  // limit makes it leave the door.
  Heard heard(std::uint64_t id, std::string_view bytes);

  // The connection ended at the door.
  void leave(std::uint64_t id);
  // The connections past their deadline, which leave the door.
  [[nodiscard]] std::vector<std::uint64_t> expire(Clock::time_point now);
  // When the first of them is due; none while the door is empty.
  [[nodiscard]] std::optional<Clock::time_point> next_deadline() const;
  [[nodiscard]] std::vector<std::uint64_t> waiting() const;

 private:
  struct Arrival {
    std::uint64_t id;
    Clock::time_point opened;
    std::string received;
  };
  std::size_t limit_;
  Clock::duration deadline_;
  std::deque<Arrival> arrivals_;  // in the order they came
};

}  // namespace quorv::app
