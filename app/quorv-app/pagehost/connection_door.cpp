/*
 * Keeps waiting connections in one queue ordered by arrival, from which they leave through a whole
 * head, too many bytes, displacement, their deadline or their own end. The methods only keep the
 * books and hand back ids; closing a connection is up to the caller.
 */
#include "app/quorv-app/pagehost/connection_door.hpp"

#include <algorithm>

#include "app/quorv-app/pagehost/http_message.hpp"

namespace quorv::app {

std::optional<std::uint64_t> ConnectionDoor::admit(std::uint64_t id, Clock::time_point now) {
  std::optional<std::uint64_t> displaced;
  // The empty check matters for a limit of 0, where there is no first comer to displace; the
  // newcomer is still admitted.
  if (arrivals_.size() >= limit_ && !arrivals_.empty()) {
    displaced = arrivals_.front().id;
    arrivals_.pop_front();
  }
  arrivals_.push_back({id, now, {}});
  return displaced;
}

ConnectionDoor::Heard ConnectionDoor::heard(std::uint64_t id, std::string_view bytes) {
  const auto found = std::ranges::find(arrivals_, id, &Arrival::id);
  // An id already displaced or expired is answered as Incomplete, and its bytes are dropped.
  if (found == arrivals_.end()) return {Head::Incomplete, {}};
  found->received.append(bytes);
  Head head = Head::Incomplete;
  if (head_length(found->received)) {
    // Size is judged only while no whole head is found, so bytes following a complete head do not
    // count against the limit.
    head = Head::Whole;
  } else if (found->received.size() > kMaxHeadBytes) {
    head = Head::TooLarge;
  }
  if (head == Head::Incomplete) return {head, {}};
  // The bytes must be moved out before the erase destroys the arrival.
  Heard out{head, std::move(found->received)};
  arrivals_.erase(found);
  return out;
}

void ConnectionDoor::leave(std::uint64_t id) {
  std::erase_if(arrivals_, [id](const Arrival& a) { return a.id == id; });
}

std::vector<std::uint64_t> ConnectionDoor::expire(Clock::time_point now) {
  std::vector<std::uint64_t> expired;
  // Every arrival has the same allowance, so the front is due first and the loop can stop at the
  // first one not yet due. This needs admit to be given times that never go backwards.
  while (!arrivals_.empty() && arrivals_.front().opened + deadline_ <= now) {
    expired.push_back(arrivals_.front().id);
    arrivals_.pop_front();
  }
  return expired;
}

std::optional<ConnectionDoor::Clock::time_point> ConnectionDoor::next_deadline() const {
  if (arrivals_.empty()) return std::nullopt;
  return arrivals_.front().opened + deadline_;
}

std::vector<std::uint64_t> ConnectionDoor::waiting() const {
  std::vector<std::uint64_t> ids;
  ids.reserve(arrivals_.size());
  for (const Arrival& a : arrivals_) ids.push_back(a.id);
  return ids;
}

}  // namespace quorv::app
