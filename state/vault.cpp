#include "state/vault.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>

#include "state/temoin.hpp"
#include "state/vault_file.hpp"
#include "state/vault_io.hpp"
#include "sys/sha256.hpp"

namespace quorv::state {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_increment(std::uint64_t value) { return value == kMax ? value : value + 1; }

void wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

std::optional<Temoin> read_witness(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  const auto text = read_whole_file(*path);
  if (!text) return std::nullopt;
  return parse_temoin(*text);
}

struct OpenedRecord {
  Baseline baseline;
  InstallKey install_key{};
};

// Reads and checks the vault file; `content` says how far it got.
std::optional<OpenedRecord> read_vault_file(const std::filesystem::path& path, const VaultEnv& env,
                                            VaultContent& content) {
  const auto metadata = file_metadata(path);
  if (!metadata && metadata.error().fault == FileFault::missing) {
    content = VaultContent::missing;
    return std::nullopt;
  }
  content = VaultContent::unreadable;
  auto file = read_whole_file(path);
  if (!file) {
    env.pause_before_retry();
    file = read_whole_file(path);
  }
  if (!file) return std::nullopt;
  const auto blob = vault_blob(*file);
  if (!blob) return std::nullopt;
  auto plaintext = env.unprotect(*blob);
  if (!plaintext) return std::nullopt;
  std::optional<OpenedRecord> opened;
  if (const auto parts = split_sealed_content(*plaintext)) {
    if (!verify_seal(parts->install_key, parts->record_json, parts->seal)) {
      content = VaultContent::modified;
    } else if (auto baseline = deserialize_baseline(parts->record_json)) {
      content = VaultContent::opened;
      opened = OpenedRecord{std::move(*baseline), parts->install_key};
    }
  }
  wipe(*plaintext);
  return opened;
}

// A damaged vault file is copied aside; a folder in its place is moved aside
// whole, or the vault could never be saved again.
std::expected<void, FileError> keep_aside(const std::filesystem::path& vault_path, const std::filesystem::path& aside) {
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(vault_path, error)))
    return copy_to_new_file(vault_path, aside);
  if (std::filesystem::exists(std::filesystem::symlink_status(aside, error)))
    return std::unexpected(FileError{FileFault::other, "la copie de cote existe deja"});
  std::filesystem::rename(vault_path, aside, error);
  if (error) return std::unexpected(FileError{FileFault::other, error.message()});
  return {};
}

}  // namespace

std::optional<Vault> open_vault_in(const std::filesystem::path& data_folder,
                                   const std::optional<std::filesystem::path>& journal_folder, const VaultEnv& env) {
  if (!create_folders(data_folder)) return std::nullopt;
  Vault vault;
  vault.vault_path = data_folder / "baseline.bin";
  if (journal_folder) vault.witness_path = *journal_folder / "coffre.temoin";

  OpeningFacts facts;
  facts.witness = read_witness(vault.witness_path);
  facts.journal_evidence = journal_folder && has_nonempty_journal_file(*journal_folder);
  auto opened = read_vault_file(vault.vault_path, env, facts.content);
  if (opened) {
    facts.identite = opened->baseline.identite;
    facts.generation = opened->baseline.generation;
    vault.baseline = std::move(opened->baseline);
    vault.install_key = opened->install_key;
  } else if (!env.random_bytes(vault.install_key)) {
    return std::nullopt;
  }
  vault.status = judge_opening(facts);
  vault.keep_old_file = facts.content == VaultContent::unreadable || facts.content == VaultContent::modified;

  if (vault.baseline.identite.empty()) {
    std::array<std::uint8_t, 16> identity{};
    if (!env.random_bytes(identity)) return std::nullopt;
    vault.baseline.identite = sys::to_hex(identity);
  }
  vault.baseline.sessions = saturating_increment(vault.baseline.sessions);
  return vault;
}

std::expected<void, std::string> save_baseline_with(Vault& vault, const VaultEnv& env) {
  vault.baseline.generation = saturating_increment(vault.baseline.generation);
  const std::string record = serialize_baseline(vault.baseline);
  std::string content = build_sealed_content(vault.install_key, record);
  auto blob = env.protect(content);
  wipe(content);
  if (!blob) return std::unexpected(blob.error());
  const std::string file = build_vault_file(*blob);

  if (vault.keep_old_file) {
    const auto kept = keep_aside(vault.vault_path, vault.vault_path.parent_path() / dated_aside_name(env.now_ms()));
    // Never write over a vault that could not be kept aside, unless it has gone.
    if (!kept && kept.error().fault != FileFault::missing) return std::unexpected(kept.error().text);
    vault.keep_old_file = false;
  }
  std::filesystem::path temporary = vault.vault_path;
  temporary.replace_extension("tmp");
  if (auto written = write_then_rename(vault.vault_path, temporary, file); !written) return written;

  if (vault.witness_path) {
    const std::string witness = serialize_temoin(Temoin{vault.baseline.identite, vault.baseline.generation});
    (void)write_then_rename(*vault.witness_path, vault.witness_path->parent_path() / "coffre.tmp", witness);
  }
  return {};
}

std::string dated_aside_name(std::int64_t ms_since_1970) {
  using namespace std::chrono;
  const sys_time<milliseconds> at{milliseconds(ms_since_1970)};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{at - day};
  char name[64];
  std::snprintf(name, sizeof name, "baseline-%04d%02u%02u-%02d%02d%02d-%03d.bin", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return name;
}

}  // namespace quorv::state
