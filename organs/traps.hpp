#pragma once
// The trap files planted in the console user's folders, the trap list that
// names them, and the switch that puts them all in place or takes them away.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organs/canaries.hpp"
#include "organs/decoys.hpp"
#include "state/baseline.hpp"
#include "state/seal.hpp"

namespace quorv::organs {

struct TrapSet {
  std::optional<state::InstallKey> install_key;  // none without random bytes: no trap is planted
  CanarySet canaries;
  std::vector<Leurre> decoys;
  std::vector<std::filesystem::path> linked_names;  // found linked at planting and left alone; not yet journalled
};

// The distinct folders of the canaries, in canary order: where the decoys go.
std::vector<std::filesystem::path> decoy_folders(const std::vector<Canari>& canaries);

// The canary paths, then the decoy paths: the lines of the trap list.
std::vector<std::filesystem::path> trap_paths(const std::vector<Canari>& canaries, const std::vector<Leurre>& decoys);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// "pieges.txt" in the data folder: the digest, a tab and the path of each trap
// file that can be read now, one per line. Errors are ignored.
void write_pieges_list(const std::vector<std::filesystem::path>& trap_paths);

// The lines "pieges.txt" holds for these files, read now.
std::string pieges_list_text(const std::vector<std::filesystem::path>& trap_paths);

// Off: removes the trap files that still hold what was written, and forgets
// them all. On: plants canaries under `profile` and decoys beside them, unless
// canaries are planted already. Either way the settings remember the choice;
// the caller rewrites the trap list.
void switch_traps(TrapSet& traps, bool on, const std::optional<std::filesystem::path>& profile,
                  state::Baseline* settings);

// The switch as the console's traps gesture calls it: the file work runs with
// the console user's rights under the console user's profile, then the trap
// list is rewritten (an empty list after "off").
void set_pieges_actifs(TrapSet& traps, state::Baseline* settings, bool on);

}  // namespace quorv::organs
