#pragma once
// Who holds the page host's connections that have a thread (each came with a
// whole request). Any local program can open them, so a connection that has
// not presented the run's key never keeps another out: when those are at
// their limit, one of them makes way for the newcomer, first the one idle
// longest since its last answer, and only when none is idle the one whose
// request came first. Connections that presented the key (the page's bridge
// calls and its event stream) have room of their own and never make way.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>

namespace quorv::app {

class ConnectionRoom {
 public:
  ConnectionRoom(std::size_t without_key_limit, std::size_t with_key_limit)
      : without_key_limit_(without_key_limit), with_key_limit_(with_key_limit) {}

  // A new connection with a request to answer, counted as one without the
  // key. When that room is full one is displaced: `shut(its id)` runs under
  // the room's lock, and a connection calls `leave` before closing, so the
  // one shut is still open.
  template <typename Shut>
  void enter(std::uint64_t id, Shut shut) {
    std::scoped_lock lock(mutex_);
    if (idle_.size() + answering_.size() >= without_key_limit_) {
      std::deque<std::uint64_t>& first_out = idle_.empty() ? answering_ : idle_;
      if (!first_out.empty()) {
        shut(first_out.front());
        first_out.pop_front();
      }
    }
    answering_.push_back(id);
  }

  // The connection presented the key; false when the keyed room is full or the
  // connection was displaced meanwhile: it is to be closed.
  [[nodiscard]] bool presented_key(std::uint64_t id);
  // A connection without the key waits for its next request once answered, and
  // has one to answer again when it arrives whole.
  void answered(std::uint64_t id);
  void request_arrived(std::uint64_t id);

  // Before the connection is closed.
  void leave(std::uint64_t id);

  [[nodiscard]] std::size_t without_key() const;
  [[nodiscard]] std::size_t with_key() const;

 private:
  std::size_t without_key_limit_;
  std::size_t with_key_limit_;
  mutable std::mutex mutex_;
  std::deque<std::uint64_t> idle_;       // idle longest first
  std::deque<std::uint64_t> answering_;  // request first come first
  std::set<std::uint64_t> with_key_;
};

}  // namespace quorv::app
