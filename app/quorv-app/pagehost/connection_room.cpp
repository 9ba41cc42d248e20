#include "app/quorv-app/pagehost/connection_room.hpp"

#include <algorithm>

namespace quorv::app {

bool ConnectionRoom::presented_key(std::uint64_t id) {
  std::scoped_lock lock(mutex_);
  if (with_key_.contains(id)) return true;
  const auto found = std::ranges::find(without_key_, id);
  if (found == without_key_.end()) return false;  // displaced meanwhile
  if (with_key_.size() >= with_key_limit_) return false;
  without_key_.erase(found);
  with_key_.insert(id);
  return true;
}

void ConnectionRoom::leave(std::uint64_t id) {
  std::scoped_lock lock(mutex_);
  with_key_.erase(id);
  std::erase(without_key_, id);
}

std::size_t ConnectionRoom::without_key() const {
  std::scoped_lock lock(mutex_);
  return without_key_.size();
}

std::size_t ConnectionRoom::with_key() const {
  std::scoped_lock lock(mutex_);
  return with_key_.size();
}

}  // namespace quorv::app
