#pragma once
// A paced organ of the round and the observations it blends into its memory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::substrate {

struct Observation {
  std::string label;
  std::string_view organ;   // a static organ word
  float value = 0.0f;       // 0..1
  float confidence = 0.0f;  // 0..1
  std::uint8_t kind = 0;
};

struct PacedOrgan {
  std::optional<Observation> memory;  // the last blended observation
  std::string_view name;              // "processus", "charge" or "reseau"
  std::uint64_t pulses = 0;
  std::uint32_t input_a = 0;
  std::uint32_t input_b = 0;
  std::uint32_t output_a = 0;
  std::uint32_t output_b = 0;
  std::uint32_t node = 0;
  std::uint32_t pulse_hz = 0;
  float accumulator = 0.0f;
  float charge = 0.0f;  // 0..1
  float discharge = 0.35f;
  float blend_rate = 0.25f;
  float cadence = 1.0f;  // 0.25..1
  std::uint8_t phase = 0;
};

// Folds an observation into the organ's memory and charge; does not touch the mesh.
void blend_observation(PacedOrgan& organ, const Observation& observation);

}  // namespace quorv::substrate
