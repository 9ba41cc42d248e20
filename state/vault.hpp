#pragma once
// The settings vault: baseline.bin in the data folder, sealed under a random
// install key and protected for the account, with its witness coffre.temoin in
// the journal folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "state/baseline.hpp"
#include "state/seal.hpp"
#include "state/vault_status.hpp"

namespace quorv::state {

struct Vault {
  Baseline baseline;
  InstallKey install_key{};
  std::filesystem::path vault_path;
  std::optional<std::filesystem::path> witness_path;
  VaultStatus status = VaultStatus::intact;
  // The file on disk was judged modified or unreadable: it is copied aside
  // under a dated name before the first save replaces it.
  bool keep_old_file = false;
};

// The system effects of the vault, replaceable in tests.
struct VaultEnv {
  // Data protection of the sealed content (with VAULT_ENTROPY_LABEL).
  std::function<std::expected<std::string, std::string>(std::string_view)> protect;
  std::function<std::expected<std::string, std::string>(std::string_view)> unprotect;
  // Cryptographic random bytes; false when the system gives none.
  std::function<bool(std::span<std::uint8_t>)> random_bytes;
  // Milliseconds since 1970, for the name of a copy kept aside.
  std::function<std::int64_t()> now_ms;
  // Before the one retry of a failed read of the vault file.
  std::function<void()> pause_before_retry;
};

// The system's vault effects: DPAPI for the account, BCrypt random, the system clock.
VaultEnv system_vault_env();

// Opens the vault in `data_folder` (created when missing). None when the
// folder cannot be created, or when fresh random bytes are needed and the
// system gives none. Raises `sessions` by one.
std::optional<Vault> open_vault_in(const std::filesystem::path& data_folder,
                                   const std::optional<std::filesystem::path>& journal_folder, const VaultEnv& env);

// Raises `generation` (kept even when the save fails), writes baseline.bin
// through its temporary sibling, then the witness (whose failure is ignored).
std::expected<void, std::string> save_baseline_with(Vault& vault, const VaultEnv& env);

// The copy kept aside of a vault judged modified or unreadable, e.g.
// "baseline-20261214-061244-123.bin" (UTC).
std::string dated_aside_name(std::int64_t ms_since_1970);

// In the data folder of `data_dir` with the system's effects.
std::optional<Vault> open_vault(const std::optional<std::filesystem::path>& journal_folder);
std::expected<void, std::string> save_baseline(Vault& vault);

}  // namespace quorv::state
