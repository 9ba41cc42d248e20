/*
 * Paces an organ by the load of the mesh. update_cadence sets the cadence, take_pulses turns
 * elapsed time at that cadence into whole pulses, and pulse_organ spends charge to excite a node.
 * They share the PacedOrgan passed in, so a new cadence weighs only on time added to the
 * accumulator afterwards.
 */
#include "substrate/state/paced_pulse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorv::substrate {

std::optional<CadenceError> check_pulse_rate(std::uint32_t hz) {
  if (hz % 2 == 0) return std::nullopt;
  return CadenceError{CadenceError::Kind::odd_rate, hz};
}

std::string cadence_error_text(const CadenceError& error) {
  if (error.kind == CadenceError::Kind::axis_with_several_inputs) return "l'axe haut/bas n'admet qu'une seule entree";
  return "cadence " + std::to_string(error.hz) + " Hz invalide : un multiple de 2 est requis";
}

void update_cadence(PacedOrgan& organ, const MeshPressure& pressure) {
  // Load counts only above 1 and saturation only up to 2: load 1.5, saturation 1 and no charge
  // give base 1 and target 0.5.
  const float base = std::max(pressure.load - 1.0f, 0.0f) + 0.5f * std::min(pressure.saturation, 2.0f);
  const float target = std::clamp(1.0f / (1.0f + base + 0.5f * organ.charge), kCadenceFloor, 1.0f);
  if (target < organ.cadence)
    organ.cadence = target;
  else
    organ.cadence = std::min(organ.cadence + kCadenceRecovery, target);
}

std::uint32_t take_pulses(PacedOrgan& organ, float elapsed_s) {
  organ.accumulator += static_cast<float>(organ.pulse_hz) * elapsed_s * organ.cadence;
  const float whole = std::floor(organ.accumulator);
  if (!(whole > 0.0f)) return 0;  // also NaN
  // Casting a float of 2^32 or more would be undefined, and the literal itself rounds to 2^32, so
  // such values take the maximum instead.
  const std::uint32_t pulses =
      whole >= 4294967295.0f ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(whole);
  organ.accumulator -= static_cast<float>(pulses);
  return pulses;
}

Observation merge_observations(const Observation& a, const Observation& b) {
  Observation merged;
  merged.label = a.label + " + " + b.label;
  merged.organ = a.organ;
  merged.value = std::max(a.value, b.value);
  merged.confidence =
      std::clamp(0.25f * (1.0f - std::fabs(a.value - b.value)) + 0.5f * (a.confidence + b.confidence), 0.0f, 1.0f);
  // Only the first observation's kind and organ count, so the order of the arguments matters.
  merged.kind = a.kind == 5 ? 5 : (a.kind != 0 ? 7 : 0);
  return merged;
}

void pulse_organ(PacedOrgan& organ, Mesh& mesh, std::optional<std::uint32_t> organ_node, float merged_value,
                 float released_share, float value_share) {
  organ.phase ^= 1;
  ++organ.pulses;
  const float released = organ.discharge * organ.charge;
  organ.charge -= released;
  if (organ_node) excite_node(mesh, *organ_node, released_share * released + value_share * merged_value);
}

}  // namespace quorv::substrate
