/*
 * Gives the vault code its Windows surroundings: data protection, random bytes, clock and pause,
 * bundled as callbacks in one VaultEnv. Opening and saving build a fresh set and hand it to the
 * routines that take an environment. Failures come back as values: a message for protection, false
 * for random bytes, no vault when there is no data folder.
 */
#include <windows.h>
#include <bcrypt.h>
#include <dpapi.h>

#include <chrono>

#include "state/vault.hpp"
#include "state/vault_file.hpp"
#include "sys/data_dir.hpp"
#include "sys/error_text.hpp"

namespace quorv::state {
namespace {

// Both directions pass the same entropy label, since a blob opens only with the entropy it was
// made with. The UI flag makes a call that would need a prompt fail instead.
std::expected<std::string, std::string> run_protection(bool protect, std::string_view input) {
  DATA_BLOB in{static_cast<DWORD>(input.size()), reinterpret_cast<BYTE*>(const_cast<char*>(input.data()))};
  DATA_BLOB entropy{static_cast<DWORD>(VAULT_ENTROPY_LABEL.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(VAULT_ENTROPY_LABEL.data()))};
  DATA_BLOB out{};
  const BOOL ok = protect
                      ? CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                      : CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) return std::unexpected(sys::system_message(GetLastError()));
  // The system allocates the output, which holds plain text after an unprotect, so it is copied,
  // wiped and then freed here.
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return result;
}

}  // namespace

VaultEnv system_vault_env() {
  VaultEnv env;
  env.protect = [](std::string_view plain) { return run_protection(true, plain); };
  env.unprotect = [](std::string_view blob) { return run_protection(false, blob); };
  env.random_bytes = [](std::span<std::uint8_t> out) {
    // The null algorithm handle goes with the flag for the system's preferred generator; zero is
    // the success status.
    return BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
  };
  env.now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Long enough for a scanner that briefly holds the file to let go.
  env.pause_before_retry = [] { Sleep(200); };
  return env;
}

std::optional<Vault> open_vault(const std::optional<std::filesystem::path>& journal_folder) {
  const auto folder = sys::data_dir();
  if (!folder) return std::nullopt;
  return open_vault_in(*folder, journal_folder, system_vault_env());
}

std::expected<void, std::string> save_baseline(Vault& vault) { return save_baseline_with(vault, system_vault_env()); }

}  // namespace quorv::state
