/*
 * Holds the decisions of the sensors' start-up that need no system call, so they can be tested
 * with plain values. demarrer_organes feeds them the vault, the registry reading and the planted
 * traps, and keeps what they return.
 */
#include "organs/sensors.hpp"

#include <bit>

#include "organs/key_labels.hpp"

namespace quorv::organs {

DistressState distress_from_settings(const std::optional<state::DistressCombo>& stored) {
  DistressState distress;
  // 0x12 masks to 2, a single bit, and is refused; 0xF6 masks to 6, two bits, and is stored as 6.
  // A refused combination leaves both defaults in place, never half of each.
  if (stored && std::popcount(stored->modifiers & 0x0F) >= 2 && key_name(stored->key)) {
    distress.modifiers = stored->modifiers & 0x0F;
    distress.vk = stored->key;
  }
  return distress;
}

std::optional<state::InstallKey> traps_key(const std::optional<state::Vault>& vault,
                                           const std::function<bool(std::span<std::uint8_t>)>& random_bytes) {
  // The vault's key wins without any random draw, so traps keep the same key from one run to the
  // next.
  if (vault) return vault->install_key;
  state::InstallKey key{};
  if (!random_bytes(key)) return std::nullopt;
  // Returned only after random_bytes reports success; a failed draw may have left `key` partly
  // filled.
  return key;
}

LsaProtection lsa_protection_from(bool key_opened, std::optional<std::uint32_t> run_as_ppl) {
  if (!key_opened) return LsaProtection::Unknown;
  return run_as_ppl && (*run_as_ppl == 1 || *run_as_ppl == 2) ? LsaProtection::On : LsaProtection::Off;
}

TraceWatchList trace_watch_list(const std::vector<Canari>& canaries, const std::vector<Leurre>& decoys) {
  TraceWatchList watched;
  const auto add = [&](const std::filesystem::path& path, std::uint8_t tag) {
    const std::u8string text = path.u8string();
    // A path for which path_key gives nothing is left out of the list.
    if (auto key = path_key(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())))
      watched.push_back({std::move(*key), tag});
  };
  for (const Leurre& decoy : decoys) add(decoy.path, decoy.kind);
  for (const Canari& canary : canaries) add(canary.path, kCanaryTag);
  watched.push_back({std::string(kHostsKey), kHostsTag});
  return watched;
}

}  // namespace quorv::organs
