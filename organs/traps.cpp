#include "organs/traps.hpp"

#include <algorithm>

#include "organs/file_safety.hpp"
#include "organs/trap_list.hpp"
#include "sys/data_dir.hpp"
#include "sys/sha256.hpp"

namespace quorv::organs {
namespace fs = std::filesystem;

namespace {

// Trap files are small; a larger file in a trap's place is not listed.
constexpr std::size_t kMaxListedBytes = 1 << 20;

}  // namespace

std::vector<fs::path> decoy_folders(const std::vector<Canari>& canaries) {
  std::vector<fs::path> folders;
  for (const Canari& c : canaries)
    if (std::ranges::find(folders, c.path.parent_path()) == folders.end()) folders.push_back(c.path.parent_path());
  return folders;
}

std::vector<fs::path> trap_paths(const std::vector<Canari>& canaries, const std::vector<Leurre>& decoys) {
  std::vector<fs::path> paths;
  for (const Canari& c : canaries) paths.push_back(c.path);
  for (const Leurre& d : decoys) paths.push_back(d.path);
  return paths;
}

std::string sha256_hex(std::string_view bytes) { return sys::to_hex(sys::sha256(bytes)); }

std::string pieges_list_text(const std::vector<fs::path>& trap_paths) {
  std::string text;
  for (const auto& path : trap_paths) {
    const auto bytes = read_small_file_no_follow(path, kMaxListedBytes);
    if (!bytes) continue;
    text += sha256_hex(*bytes) + "\t" + path_text(path) + "\n";
  }
  return text;
}

void write_pieges_list(const std::vector<fs::path>& trap_paths) {
  const auto folder = sys::data_dir();
  if (!folder) return;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  (void)replace_file_no_follow(*folder / "pieges.txt", pieges_list_text(trap_paths));
}

void switch_traps(TrapSet& traps, bool on, const std::optional<fs::path>& profile, state::Baseline* settings) {
  if (!on) {
    // Only what still holds our bytes goes: a file the user put in a trap's
    // place since is his.
    for (const Canari& c : traps.canaries.canaries)
      delete_if_content(c.path, c.size, [&](std::string_view bytes) { return bytes == c.content; });
    for (const Leurre& d : traps.decoys)
      delete_if_content(d.path, kMaxListedBytes, [&](std::string_view bytes) {
        return traps.install_key && is_our_decoy(*traps.install_key, d.kind, bytes);
      });
    traps.canaries = {};
    traps.decoys.clear();
  } else if (traps.canaries.canaries.empty() && profile && traps.install_key) {
    traps.canaries = {plant_canaris_in(*profile, *traps.install_key, &traps.linked_names), {}};
    traps.decoys = write_leurres(*traps.install_key, decoy_folders(traps.canaries.canaries), &traps.linked_names);
  }
  if (settings) settings->pieges_retires = !on;
}

}  // namespace quorv::organs
