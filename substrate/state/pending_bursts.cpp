/*
 * Keeps the list of waiting burst questions bounded and in step with the burst table. New
 * questions are appended, so the list stays in arrival order, and min_element, which returns the
 * first minimum, picks the oldest of equally weak ones.
 */
#include "substrate/state/pending_bursts.hpp"

#include <algorithm>
#include <utility>

namespace quorv::substrate {

void keep_burst_question(PendingBursts& pending, BurstQuestion question) {
  std::erase_if(pending, [&](const BurstQuestion& older) {
    return older.name == question.name && older.exe == question.exe &&
           (older.process_ended || older.pid == question.pid);
  });
  if (pending.size() >= kMaxPendingBursts) {
    const auto weakest = std::ranges::min_element(pending, {}, &BurstQuestion::corroborations);
    if (weakest->corroborations > question.corroborations) return;
    pending.erase(weakest);
  }
  pending.push_back(std::move(question));
}

bool may_be_asked_unweighed(const BurstQuestion& question) {
  return question.user_away && question.rounds_waited >= kUnweighedWaitRounds;
}

void age_burst_questions(PendingBursts& pending, const FileBurstTable& bursts) {
  std::erase_if(pending, [&](BurstQuestion& question) {
    ++question.rounds_waited;
    if (question.process_ended) {
      // A count of 3 survives two calls and leaves on the third; testing before decrementing also
      // keeps 0 from wrapping.
      if (question.rounds_left <= 1) return true;
      --question.rounds_left;
      return false;
    }
    const auto burst = bursts.find(question.pid);
    if (burst == bursts.end()) return true;
    question.rounds_left = burst->second.keep_alive;
    return false;
  });
}

}  // namespace quorv::substrate
