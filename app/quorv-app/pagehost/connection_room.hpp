#pragma once
// Who holds the page host's connections. Any local program can open them, so
// a connection that has not presented the run's key never keeps another out:
// when those are at their limit, the oldest of them makes way for the
// newcomer. Connections that presented the key (the page's bridge calls and
// its event stream) have room of their own.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

namespace quorv::app {

class ConnectionRoom {
 public:
  ConnectionRoom(std::size_t without_key_limit, std::size_t with_key_limit)
      : without_key_limit_(without_key_limit), with_key_limit_(with_key_limit) {}

  // A new connection, counted as one without the key. When that room is full
  // the oldest connection in it is displaced: `shut(its id)` runs under the
  // room's lock, and a connection calls `leave` before closing, so the one
  // shut is still open.
  template <typename Shut>
  void enter(std::uint64_t id, Shut shut) {
    std::scoped_lock lock(mutex_);
    if (without_key_.size() >= without_key_limit_ && !without_key_.empty()) {
      shut(without_key_.front());
      without_key_.pop_front();
    }
    without_key_.push_back(id);
  }

  // The connection presented the key; false when the keyed room is full or the
  // connection was displaced meanwhile: it is to be closed.
  [[nodiscard]] bool presented_key(std::uint64_t id);

  // Before the connection is closed.
  void leave(std::uint64_t id);

  [[nodiscard]] std::size_t without_key() const;
  [[nodiscard]] std::size_t with_key() const;

 private:
  std::size_t without_key_limit_;
  std::size_t with_key_limit_;
  mutable std::mutex mutex_;
  std::deque<std::uint64_t> without_key_;  // oldest first
  std::set<std::uint64_t> with_key_;
};

}  // namespace quorv::app
