/*
 * Folds observations into an organ's charge and memory; the first one is stored whole, later ones
 * are blended.
 */
#include "substrate/state/paced_organ.hpp"

#include <algorithm>

namespace quorv::substrate {

void blend_observation(PacedOrgan& organ, const Observation& observation) {
  const float rate = organ.blend_rate;
  organ.charge = std::min(organ.charge + observation.value * rate, 1.0f);
  if (!organ.memory) {
    organ.memory = observation;
    return;
  }
  Observation& memory = *organ.memory;
  // At rate 0.25, a memory of 0.4 and an observation of 0.8 give 0.2 + 0.3 = 0.5.
  memory.value = std::clamp(rate * observation.value + (1.0f - rate) * memory.value, 0.0f, 1.0f);
  memory.confidence = std::clamp(rate * observation.confidence + (1.0f - rate) * memory.confidence, 0.0f, 1.0f);
  memory.label = observation.label;
  memory.organ = observation.organ;
  memory.kind = observation.kind;
}

}  // namespace quorv::substrate
