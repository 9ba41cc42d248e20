#pragma once
// Devices in use: an application that starts using the camera, the microphone
// or screen capture while nobody is at the keyboard, or from the background,
// has no ordinary explanation.
#include <string_view>

#include "organs/device_use.hpp"
#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// The foreground program explains a use: never an empty name; an executable
// by its file name (ignoring ASCII case), a package family name when either
// name contains the other.
bool is_foreground_use(const organs::DeviceUse& use, std::string_view foreground);

// Starts a reading of the consent store when `reading_due`, and judges a
// finished one: the first only records what is in use. A burst of new uses
// is journalled as its first few and one event for the rest.
void devices_in_use_section(SubstrateState& state, Mesh& mesh, const PerceptionFrame& frame, bool reading_due);

}  // namespace quorv::substrate
