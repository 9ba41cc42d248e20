#pragma once
// How the three paced organs keep time: their cadence under mesh load, the
// pulses owed by the elapsed time, and one pulse.
#include <cstdint>
#include <optional>
#include <string>

#include "substrate/mesh/mesh.hpp"
#include "substrate/state/paced_organ.hpp"

namespace quorv::substrate {

inline constexpr float kCadenceFloor = 0.25f;
inline constexpr float kCadenceRecovery = 0.00125f;  // per round: 600 rounds from the floor back to 1

// A paced organ configuration the sensors' start-up refuses.
struct CadenceError {
  enum class Kind : std::uint8_t { odd_rate, axis_with_several_inputs } kind = Kind::odd_rate;
  std::uint32_t hz = 0;  // the refused rate, for odd_rate
};

// Pulse rates must be multiples of 2 Hz.
std::optional<CadenceError> check_pulse_rate(std::uint32_t hz);

std::string cadence_error_text(const CadenceError& error);

// Falls at once to the target that the mesh's load and the organ's own charge
// set; rises towards it by at most kCadenceRecovery a round.
void update_cadence(PacedOrgan& organ, const MeshPressure& pressure);

// Adds the pulses owed for `elapsed_s`; returns the whole pulses taken out of
// the accumulator (the caller acts once however many they are).
std::uint32_t take_pulses(PacedOrgan& organ, float elapsed_s);

// Two observations of one pulse as one.
Observation merge_observations(const Observation& a, const Observation& b);

// Toggles the phase, counts the pulse, releases part of the charge and excites
// the organ's node by released x `released_share` + merged value x `value_share`.
void pulse_organ(PacedOrgan& organ, Mesh& mesh, std::optional<std::uint32_t> organ_node, float merged_value,
                 float released_share, float value_share);

}  // namespace quorv::substrate
