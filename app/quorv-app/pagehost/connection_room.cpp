/*
 * Tracks each connection in one of three places: answering, idle, or holding the key. Requests and
 * answers move it between the first two, and presenting the key takes it out of both for good.
 * Every public method takes the same lock, because connections are served on threads of their own.
 */
#include "app/quorv-app/pagehost/connection_room.hpp"

#include <algorithm>

namespace quorv::app {
namespace {

// Moves `id` from `from` to the back of `to`; false when it is not in `from`.
bool move_to_back(std::deque<std::uint64_t>& from, std::deque<std::uint64_t>& to, std::uint64_t id) {
  const auto found = std::ranges::find(from, id);
  if (found == from.end()) return false;
  from.erase(found);
  to.push_back(id);
  return true;
}

}  // namespace

bool ConnectionRoom::presented_key(std::uint64_t id) {
  std::scoped_lock lock(mutex_);
  // This comes before the limit check, so a connection that already has its place keeps it when
  // the keyed room is full.
  if (with_key_.contains(id)) return true;
  if (with_key_.size() >= with_key_limit_) return false;
  // The id is in at most one of the queues, so a sum of 0 means it is in neither.
  if (std::erase(answering_, id) + std::erase(idle_, id) == 0) return false;  // displaced meanwhile
  with_key_.insert(id);
  return true;
}

void ConnectionRoom::answered(std::uint64_t id) {
  std::scoped_lock lock(mutex_);
  // The result is ignored on purpose: a keyed or displaced connection is not in the queue, and
  // nothing should move.
  move_to_back(answering_, idle_, id);
}

void ConnectionRoom::request_arrived(std::uint64_t id) {
  std::scoped_lock lock(mutex_);
  move_to_back(idle_, answering_, id);
}

void ConnectionRoom::leave(std::uint64_t id) {
  std::scoped_lock lock(mutex_);
  with_key_.erase(id);
  std::erase(answering_, id);
  std::erase(idle_, id);
}

std::size_t ConnectionRoom::without_key() const {
  std::scoped_lock lock(mutex_);
  return idle_.size() + answering_.size();
}

std::size_t ConnectionRoom::with_key() const {
  std::scoped_lock lock(mutex_);
  return with_key_.size();
}

}  // namespace quorv::app
