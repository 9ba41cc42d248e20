/*
 * Plants decoy files and later recognises their bytes. Names and contents are computed from the
 * install key and the folder's position in the list, so nothing about them is stored here, and a
 * file whose content still matches is kept rather than created again.
 */
#include "organs/decoys.hpp"

#include "organs/file_safety.hpp"
#include "organs/trap_recipes.hpp"

namespace quorv::organs {

std::vector<Leurre> write_leurres(const state::InstallKey& install_key,
                                  const std::vector<std::filesystem::path>& folders,
                                  std::vector<std::filesystem::path>* linked) {
  std::vector<Leurre> planted;
  // The position advances for skipped folders too, so the kinds of the others do not shift:
  // position 5 gives 5 & 3 = 1 whatever happened before it.
  for (std::uint64_t n = 0; n < folders.size(); ++n) {
    if (!is_plain_directory(folders[n])) continue;
    const auto kind = static_cast<std::uint8_t>(n & 3);
    const std::filesystem::path path = folders[n] / decoy_name(install_key, n);
    const std::string content = leurre_content(kind, install_key, n);
    const bool intact = read_small_file_no_follow(path, content.size()) == content;
    if (!intact && !create_new_file(path, content)) {
      if (linked && is_linked_name(path)) linked->push_back(path);
      continue;
    }
    hide_trap_file(path);
    planted.push_back({path, kind});
  }
  return planted;
}

bool is_our_decoy(const state::InstallKey& install_key, std::uint8_t kind, std::string_view bytes) {
  for (std::uint64_t v = 0; v < 16; ++v)
    if (leurre_content(kind, install_key, v) == bytes) return true;
  return false;
}

}  // namespace quorv::organs
