#pragma once
// The substrate's set-up after its sensors have started: the fixed assemblies,
// its own programs marked familiar, the state an earlier run left in force,
// the start instants, the journal and the start events.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canal/substrate_start.hpp"
#include "journal/journal_queue.hpp"
#include "reactions/holds.hpp"
#include "substrate/state/platform.hpp"
#include "substrate/substrate_loop.hpp"

namespace quorv::substrate {

struct SetupFacts {
  std::vector<std::string> own_programs;               // empty when the running program's path is unreadable
  std::optional<std::filesystem::path> marker_folder;  // none when it could not be resolved
  bool administrator = false;
  std::optional<journal::JournalSender> journal_sender;  // none when the writer did not start
  std::shared_ptr<journal::JournalCounters> journal_counters;
  std::string session;
  ProtectedFolders protected_folders;
};

// `s` holds the mesh and the sensors' record; on return it is ready for its first tick.
void prepare_substrate(Substrate& s, SetupFacts facts, const canal::SubstrateStart& start, SubstratePlatform& platform);

}  // namespace quorv::substrate
