#pragma once
// The questions of concluded sweeps, kept until hyp.rancon resonates: every
// program whose sweep was concluded is asked about, however many sweep in the
// same rounds.
#include <cstddef>
#include <vector>

#include "substrate/state/round_question.hpp"

namespace quorv::substrate {

// Far above the sweeps of one episode. A sweep's own event is journalled when
// it is concluded, so a question a full list turns away is never unsaid.
inline constexpr std::size_t kMaxPendingBursts = 64;

using PendingBursts = std::vector<BurstQuestion>;  // in arrival order

// Adds the question; a full list keeps the questions it holds, the oldest,
// and turns the new one away.
void keep_burst_question(PendingBursts& pending, BurstQuestion question);

}  // namespace quorv::substrate
