#pragma once
// The sensors' state ("organes"), built once at start on the substrate thread
// and owned by it for the rest of the run.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "organs/trace_callbacks.hpp"
#include "organs/trace_session.hpp"
#include "organs/traps.hpp"
#include "state/baseline.hpp"
#include "state/vault.hpp"

namespace quorv::organs {

enum class LsaProtection : std::uint8_t { Off = 0, On = 1, Unknown = 2 };

struct DistressState {
  std::uint32_t modifiers = 7;  // Ctrl + Alt + Shift
  std::uint32_t vk = 0x41;      // A
  std::string status = "geste tenu par la console";
};

struct Organes {
  std::optional<state::Vault> vault;  // none when the data folder is unusable
  // The traps' key: the vault's, else fresh for this run; none without
  // random bytes, and then no trap is keyed or planted.
  std::optional<state::InstallKey> install_key;
  std::vector<Canari> canaries;
  std::vector<Leurre> decoys;
  std::vector<std::filesystem::path> linked_trap_names;  // found linked at planting and left alone
  std::optional<TraceSession> trace;                     // none when the kernel trace could not start
  std::optional<std::string> trace_failure;              // none while the kernel trace runs
  DistressState distress;
  std::vector<std::string> own_programs;
  LsaProtection lsa = LsaProtection::Unknown;
};

// The vault's shortcut, its modifiers kept to the four low bits, when it holds
// at least two of them and a named key; else Ctrl + Alt + Shift + A.
DistressState distress_from_settings(const std::optional<state::DistressCombo>& stored);

// The traps' key: the vault's, else fresh random bytes for this run; none
// when there is no vault and the system gives no random bytes (a key of
// zeros would make every trap predictable).
std::optional<state::InstallKey> traps_key(const std::optional<state::Vault>& vault,
                                           const std::function<bool(std::span<std::uint8_t>)>& random_bytes);

// RunAsPPL read: on for 1 or 2, off otherwise or when missing; unknown when the
// Lsa key cannot be opened.
LsaProtection lsa_protection_from(bool key_opened, std::optional<std::uint32_t> run_as_ppl);

// The files the kernel trace recognises: the decoys by their kind, the
// canaries, then the hosts file.
TraceWatchList trace_watch_list(const std::vector<Canari>& canaries, const std::vector<Leurre>& decoys);

// Starts the sensors: vault, leftover sweeps, traps, trace, start-up
// diagnostic file, distress shortcut, own programs, LSA protection. Every step
// absorbs its own failure.
Organes demarrer_organes(const std::optional<std::filesystem::path>& journal_folder);

}  // namespace quorv::organs
