/*
 * Runs the vault against the system's own data protection and real file locks. A fixed clock makes
 * the name of a copy kept aside predictable, while protection and random bytes stay the system's.
 * The tests go from the shared cases to a stored fixture, then to files held by another handle,
 * and end with the data folder found through APPDATA.
 */
#include <windows.h>
#include <dpapi.h>
#include <gtest/gtest.h>
#include <wincrypt.h>

#include <cstdlib>

#include "state/pseudonym.hpp"
#include "state/vault.hpp"
#include "state/vault_cases.hpp"
#include "tests/support/testdata.hpp"

namespace quorv::state {
namespace {

// The system's data protection and random bytes; a fixed clock names the copy kept aside.
VaultEnv system_env_fixed_clock() {
  VaultEnv env = system_vault_env();
  env.now_ms = [] { return std::int64_t{1765692764123}; };
  return env;
}

TEST(VaultWithDataProtection, OpeningOutcomesAndSaves) { testing::VaultCases(system_env_fixed_clock()).run_all(); }

bool running_under_wine() {
  // Wine's ntdll exports this function and the Windows one does not; ntdll is already loaded in
  // the process, so its handle is enough.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A vault saved once by this format. Wine's data protection is not bound to
// the account that protected, so the file opens in any Wine prefix; on
// Windows it opens only for the account that made it.
TEST(VaultWithDataProtection, ReadsTheVaultFixtureOfThisFormat) {
  if (!running_under_wine()) GTEST_SKIP() << "the fixture's blob belongs to a Wine account";
  testing::Folders f("fixture");
  const std::filesystem::path fixture = quorv::testing::testdata_path("wine-vault");
  std::filesystem::create_directories(f.data);
  testing::write_bytes(f.vault(), testing::read_bytes(fixture / "baseline.bin"));
  testing::write_bytes(f.witness(), testing::read_bytes(fixture / "coffre.temoin"));

  const auto vault = testing::VaultCases(system_env_fixed_clock()).open(f);
  ASSERT_TRUE(vault.has_value());
  EXPECT_EQ(vault->status, VaultStatus::intact);
  InstallKey key;
  // The fixture's install key is the run 1, 2, 3 and so on, so a shifted or swapped byte shows up.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(vault->install_key, key);
  EXPECT_EQ(vault->baseline.identite, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(vault->baseline.generation, 9u);
  EXPECT_EQ(vault->baseline.sessions, 42u);
  EXPECT_EQ(vault->baseline.language, "fr");
  EXPECT_EQ(vault->baseline.consents, R"({"grants":[]})");
  EXPECT_EQ(vault->baseline.distress_combo, (DistressCombo{3, 76}));
  EXPECT_TRUE(is_known_program(vault->baseline.programs, vault->install_key, "Setup.EXE"));
  EXPECT_EQ(vault->baseline.programs.size(), 1u);
}

TEST(VaultWithDataProtection, BlobNeedsTheVaultEntropy) {
  const VaultEnv env = system_vault_env();
  const auto blob = env.protect("secret");
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(env.unprotect(*blob), "secret");
  DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob->data()))};
  DATA_BLOB out{};
  // Same account, same blob, but null entropy: the refusal shows that the label takes part in the
  // protection.
  EXPECT_FALSE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
}

// A vault that another program holds without sharing cannot be read: it is
// reported unreadable, and is not written over until it could be kept aside.
TEST(VaultWithDataProtection, HeldVaultIsNeverWrittenOverBlind) {
  const VaultEnv env = system_env_fixed_clock();
  testing::Folders f("held");
  testing::VaultCases cases(env);
  cases.saved(f);
  const std::string original = testing::read_bytes(f.vault());

  // Share mode 0 makes other opens fail until the handle is closed, even opens from this same
  // process.
  HANDLE held = CreateFileW(f.vault().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto vault = cases.open(f);
  ASSERT_TRUE(vault.has_value());
  EXPECT_EQ(vault->status, VaultStatus::unreadable);
  // The unreadable file must first be kept aside, which the held handle prevents, so the save
  // fails and the original bytes stay.
  EXPECT_FALSE(save_baseline_with(*vault, env).has_value());
  CloseHandle(held);
  EXPECT_EQ(testing::read_bytes(f.vault()), original);

  // The same vault object can save once the handle is closed: the old bytes are then found under
  // the dated name, and the new file opens as intact.
  ASSERT_TRUE(save_baseline_with(*vault, env).has_value());
  EXPECT_EQ(testing::read_bytes(f.data / dated_aside_name(env.now_ms())), original);
  EXPECT_EQ(cases.open(f)->status, VaultStatus::intact);
}

TEST(VaultWithDataProtection, ReadIsRetriedOnceAfterAPause) {
  testing::Folders f("retried");
  testing::VaultCases(system_env_fixed_clock()).saved(f);
  HANDLE held = CreateFileW(f.vault().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  VaultEnv env = system_env_fixed_clock();
  int pauses = 0;
  // Letting go inside the callback puts the release exactly between the first read and the retry,
  // with no timing involved.
  env.pause_before_retry = [&] {
    ++pauses;
    CloseHandle(held);  // the other program lets go during the pause
  };
  const auto vault = open_vault_in(f.data, f.journal, env);
  ASSERT_TRUE(vault.has_value());
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(vault->status, VaultStatus::intact);
  // The retry read the file, so nothing has to be kept aside before the next save.
  EXPECT_FALSE(vault->keep_old_file);
}

TEST(VaultWithDataProtection, OpensInTheDataFolderOfAppData) {
  testing::Folders f("appdata");
  const std::filesystem::path appdata = f.root / "AppData";
  // open_vault takes no data folder argument, so the environment variable steers it to the test's
  // folders.
  ASSERT_EQ(_wputenv_s(L"APPDATA", appdata.c_str()), 0);
  std::optional<Vault> vault = open_vault(f.journal);
  ASSERT_TRUE(vault.has_value());
  EXPECT_EQ(vault->vault_path, f.vault());
  EXPECT_EQ(vault->status, VaultStatus::first);
  ASSERT_TRUE(save_baseline(*vault).has_value());
  EXPECT_TRUE(std::filesystem::exists(f.vault()));
  EXPECT_TRUE(std::filesystem::exists(f.witness()));
  EXPECT_EQ(open_vault(f.journal)->status, VaultStatus::intact);

  // An empty value removes the variable; without it no vault is given.
  ASSERT_EQ(_wputenv_s(L"APPDATA", L""), 0);
  EXPECT_FALSE(open_vault(f.journal).has_value());
}

}  // namespace
}  // namespace quorv::state
