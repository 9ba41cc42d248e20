/*
 * Checks the vault's opening and saving against a fake environment, so that protection, random
 * bytes, clock and pause behave the same on each run. The shared cases run first; the tests after
 * them replace single callbacks or folders to force failures, then look at the files and the
 * reopened status. The last two tests need no files: they check fixed texts and the verdicts of
 * judge_opening.
 */
#include "state/vault.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "state/vault_cases.hpp"
#include "state/vault_file.hpp"
#include "sys/sha256.hpp"

namespace quorv::state {
namespace {

// Stands in for the data protection: refuses any blob it did not make or that was altered.
std::string fake_tag(std::string_view plain) {
  return sys::to_hex(sys::sha256(std::string(VAULT_ENTROPY_LABEL) + std::string(plain))).substr(0, 16);
}

// The fake blob is FAKE, a 16-digit tag of the label and plain text, then the text with each byte
// XORed with 0x5a. XOR undoes itself, so unprotect applies it again and recomputes the tag to
// detect a change.
VaultEnv fake_env() {
  VaultEnv env;
  env.protect = [](std::string_view plain) -> std::expected<std::string, std::string> {
    std::string blob = "FAKE" + fake_tag(plain);
    for (const char c : plain) blob.push_back(static_cast<char>(c ^ 0x5a));
    return blob;
  };
  env.unprotect = [](std::string_view blob) -> std::expected<std::string, std::string> {
    // Four bytes of marker and sixteen of tag make 20; an empty text yields exactly 20 bytes and
    // is still accepted.
    if (blob.size() < 20 || blob.substr(0, 4) != "FAKE") return std::unexpected(std::string("refused"));
    std::string plain;
    for (const char c : blob.substr(20)) plain.push_back(static_cast<char>(c ^ 0x5a));
    if (fake_tag(plain) != blob.substr(4, 16)) return std::unexpected(std::string("refused"));
    return plain;
  };
  // Shared by copies of the callback, so bytes go on counting across draws: a first draw of three
  // gives 1, 2, 3 and the next starts at 4.
  auto counter = std::make_shared<std::uint8_t>(0);
  env.random_bytes = [counter](std::span<std::uint8_t> out) {
    for (auto& b : out) b = ++*counter;
    return true;
  };
  env.now_ms = [] { return std::int64_t{1765692764123}; };
  env.pause_before_retry = [] {};
  return env;
}

TEST(Vault, OpeningOutcomesAndSaves) { testing::VaultCases(fake_env()).run_all(); }

TEST(Vault, UnusableDataFolderGivesNoVault) {
  testing::Folders f("no-folder");
  // A plain file takes the name of a parent folder, so the data folder cannot be created below it.
  testing::write_bytes(f.root / "AppData", "a file where the folder should be");
  EXPECT_FALSE(open_vault_in(f.data, f.journal, fake_env()).has_value());
}

TEST(Vault, NoRandomBytesForAFreshVaultGivesNoVault) {
  testing::Folders f("no-random");
  VaultEnv env = fake_env();
  env.random_bytes = [](std::span<std::uint8_t>) { return false; };
  EXPECT_FALSE(open_vault_in(f.data, f.journal, env).has_value());
}

TEST(Vault, FailedProtectionLeavesTheFileAndWitnessButRaisesTheGeneration) {
  testing::Folders f("protect-fails");
  testing::VaultCases cases(fake_env());
  Vault vault = cases.saved(f);
  const std::string before = testing::read_bytes(f.vault());
  VaultEnv failing = fake_env();
  failing.protect = [](std::string_view) -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("refused"));
  };
  EXPECT_FALSE(save_baseline_with(vault, failing).has_value());
  // The raised count stays in memory only: the file on disk keeps its old generation, which still
  // agrees with the untouched witness, so reopening is judged intact.
  EXPECT_EQ(vault.baseline.generation, 2u);
  EXPECT_EQ(testing::read_bytes(f.vault()), before);
  EXPECT_EQ(cases.open(f)->status, VaultStatus::intact);
}

TEST(Vault, WithoutJournalFolderThereIsNoWitness) {
  testing::Folders f("no-journal");
  auto vault = open_vault_in(f.data, std::nullopt, fake_env());
  ASSERT_TRUE(vault.has_value());
  EXPECT_FALSE(vault->witness_path.has_value());
  ASSERT_TRUE(save_baseline_with(*vault, fake_env()).has_value());
  EXPECT_FALSE(std::filesystem::exists(f.witness()));
  // An opened vault with no witness to compare with is judged intact whatever its generation.
  EXPECT_EQ(open_vault_in(f.data, std::nullopt, fake_env())->status, VaultStatus::intact);
}

TEST(Vault, StatusKeysAndAsideNames) {
  EXPECT_EQ(vault_status_key(VaultStatus::intact), "vault.intact");
  EXPECT_EQ(vault_status_key(VaultStatus::first), "vault.first");
  EXPECT_EQ(vault_status_key(VaultStatus::erased), "event.vault_erased");
  EXPECT_EQ(vault_status_key(VaultStatus::modified), "event.vault_modified");
  EXPECT_EQ(vault_status_key(VaultStatus::unreadable), "event.vault_unreadable");
  EXPECT_EQ(vault_status_key(VaultStatus::rolled_back), "event.vault_rolled_back");
  EXPECT_EQ(vault_status_key(VaultStatus::replaced), "event.vault_replaced");
  // The last three digits of the millisecond count, 123, close the name.
  EXPECT_EQ(dated_aside_name(1765692764123), "baseline-20251214-061244-123.bin");
  EXPECT_EQ(dated_aside_name(0), "baseline-19700101-000000-000.bin");
}

TEST(JudgeOpening, OpenedVaultAgainstTheWitness) {
  const struct {
    std::optional<Temoin> witness;
    std::string identite;
    std::uint64_t generation;
    VaultStatus status;
  } cases[] = {
      {std::nullopt, "a", 0, VaultStatus::intact},        {Temoin{"a", 5}, "a", 5, VaultStatus::intact},
      {Temoin{"a", 5}, "a", 6, VaultStatus::intact},  // the last witness write failed
      {Temoin{"a", 5}, "a", 4, VaultStatus::rolled_back}, {Temoin{"a", 5}, "b", 9, VaultStatus::replaced},
      {Temoin{"a", 5}, "", 4, VaultStatus::rolled_back},  // a record without identity is not another vault
      {Temoin{"a", 5}, "", 5, VaultStatus::intact},
  };
  for (const auto& c : cases) {
    // Evidence from the journal matters only for missing content, so false here leaves the
    // verdicts unchanged.
    OpeningFacts facts{VaultContent::opened, c.witness, false, c.identite, c.generation};
    EXPECT_EQ(judge_opening(facts), c.status) << c.identite << " " << c.generation;
  }
}

}  // namespace
}  // namespace quorv::state
