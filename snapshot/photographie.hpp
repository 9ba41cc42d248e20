#pragma once
// The state snapshot ("photographie"): the guard's whole live state as one
// compact JSON object of 51 members in a fixed order, rebuilt from the
// substrate's state at each publication and handed to the channel.
#include <string>

#include "canal/shared_state.hpp"
#include "snapshot/snapshot_inputs.hpp"

namespace quorv::substrate {

// The snapshot's text. `inputs.mesh` must be set.
std::string write_photographie(const SnapshotInputs &inputs);

// Writes the text and puts it in place of the previous one in the shared state;
// a broken slot keeps what it held.
void publish_photographie(canal::SharedState &shared, const SnapshotInputs &inputs);

}  // namespace quorv::substrate
