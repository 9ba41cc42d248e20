#include "substrate/state/pending_bursts.hpp"

#include <utility>

namespace quorv::substrate {

void keep_burst_question(PendingBursts& pending, BurstQuestion question) {
  if (pending.size() < kMaxPendingBursts) pending.push_back(std::move(question));
}

}  // namespace quorv::substrate
