#pragma once
// The snapshot's inputs drawn from the substrate's own state at a publication.
// What the loop alone holds (channel status, start-up hardening, the previous
// run's watch time) is left for it to set on the result before publishing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canal/inbox_event.hpp"
#include "canal/shared_state.hpp"
#include "canal/substrate_start.hpp"
#include "substrate/state/publication.hpp"
#include "snapshot/snapshot_inputs.hpp"
#include "substrate/state/distress_surface.hpp"

namespace quorv::substrate {

// What a publication reads of the world at that moment.
struct PublicationFacts {
  Instant now;
  std::uint64_t now_ms = 0;                   // system clock, ms since 1970
  std::optional<std::string> profile_folder;  // the console user's, else the guard's own USERPROFILE
  bool user_profile_resolved = false;         // the console user is known
};

// Lists the inputs view; they live as long as the inputs are used.
struct GatheredLists {
  std::vector<FullHypothesisReading> hypotheses;
  std::vector<HeldQuestion> questions;
  std::vector<ConsentItem> consents;
  std::vector<std::filesystem::path> canaries;
  std::vector<PlantedDecoy> decoys;
  std::vector<organs::DeviceUseItem> devices;
  std::vector<BurstActivity> bursts;
};

SnapshotInputs gather_snapshot_inputs(const Publication &p, const PublicationFacts &facts, GatheredLists &lists);

// A publisher for the substrate loop: the inputs gathered from its state, the
// start-up hardening and the channel's status added, the text published with
// the facts `facts` gives at that moment.
std::function<void(const Publication &)> snapshot_publisher(canal::HardeningReport hardening,
                                                            std::shared_ptr<const canal::ChannelStatus> channel,
                                                            std::function<PublicationFacts()> facts);

// The facts of this moment: clocks, console user, the guard's USERPROFILE.
PublicationFacts publication_facts_now();

}  // namespace quorv::substrate
