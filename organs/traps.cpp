#include "organs/traps.hpp"

#include <fstream>

#include "organs/file_safety.hpp"
#include "sys/data_dir.hpp"
#include "sys/sha256.hpp"

namespace quorv::organs {

std::vector<Canari> plant_canaris(const state::InstallKey&) { return {}; }

std::vector<Leurre> write_leurres(const state::InstallKey&, const std::vector<std::filesystem::path>&) { return {}; }

std::optional<std::string> leurre_content(std::uint8_t, const state::InstallKey&, std::uint64_t) {
  return std::nullopt;
}

std::string sha256_hex(std::string_view bytes) { return sys::to_hex(sys::sha256(bytes)); }

std::string pieges_list_text(const std::vector<std::filesystem::path>& trap_paths) {
  std::string text;
  for (const auto& path : trap_paths) {
    // Trap files are small; a larger file in a trap's place is not listed.
    const auto bytes = read_small_file_no_follow(path, 1 << 20);
    if (!bytes) continue;
    text += sha256_hex(*bytes) + "\t" + path.string() + "\n";
  }
  return text;
}

void write_pieges_list(const std::vector<std::filesystem::path>& trap_paths) {
  const auto folder = sys::data_dir();
  if (!folder) return;
  std::ofstream(*folder / "pieges.txt", std::ios::binary | std::ios::trunc) << pieges_list_text(trap_paths);
}

}  // namespace quorv::organs
