#pragma once
#include <string>
#include <vector>

#include "organs/browser/extension_inventory.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// "ext:{browser}:{id}", what the familiar-program memory remembers.
std::string extension_key(const organs::BrowserExtension &extension);

// Judges a fresh inventory against the extension memory: a never-seen
// extension is reported, a known one whose risk rose is escalated, and the
// inventory becomes the memory the snapshot publishes. The first session of
// a vault, or no vault at all, only learns. A burst of findings is journalled
// as its riskiest few and one event for the rest. A file the inventory refused
// is journalled the first time only, extensions it did not keep when it starts
// to leave some out.
void extension_check(SubstrateState &state, Mesh &mesh, organs::ExtensionInventory found);

}  // namespace quorv::substrate
