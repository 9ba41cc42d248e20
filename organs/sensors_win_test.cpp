/*
 * Runs the whole of demarrer_organes against a scratch data folder and checks what it returns and
 * the files it leaves. The fixture points APPDATA at a folder under the temporary directory, so
 * the vault, the diagnostic and the trap list land there. Planting and tracing are real, which is
 * why the sandbox check comes before anything else.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "organs/sensors.hpp"
#include "tests/support/sandbox.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;

// Binary mode keeps line ends as written, so the expectations on "\n" test the true bytes.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class SensorStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORV_ASSERT_SANDBOXED();  // the start-up plants canaries and decoys
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test processes running side by side out of each other's folders.
    root_ = fs::path(temp) / ("quorv-sensors-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "appdata");
    fs::create_directories(root_ / "journal");
    _wputenv_s(L"APPDATA", (root_ / "appdata").c_str());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// Two starts on the same folders: the first creates the vault, the second must find it intact,
// with the same install key and the session count raised from 1 to 2.
TEST_F(SensorStartup, FirstStartThenIntact) {
  Organes first = demarrer_organes(root_ / "journal");
  ASSERT_TRUE(first.vault.has_value());
  EXPECT_EQ(first.vault->status, state::VaultStatus::first);
  EXPECT_EQ(first.vault->baseline.sessions, 1u);
  EXPECT_EQ(first.vault->baseline.identite.size(), 32u);
  EXPECT_EQ(first.install_key, first.vault->install_key);
  EXPECT_EQ(first.distress.modifiers, 7u);
  EXPECT_EQ(first.distress.vk, 0x41u);
  EXPECT_EQ(first.own_programs, (std::vector<std::string>{"quorv_organs_tests.exe"}));
  // Off and Unknown both pass, as the machine may lack the value.
  EXPECT_NE(first.lsa, LsaProtection::On);

  const std::string diagnostic = read(root_ / "appdata" / "Quorvane" / "demarrage.txt");
  EXPECT_TRUE(diagnostic.starts_with("Quorvane - diagnostic de demarrage\n")) << diagnostic;
  // Holds only when the tests themselves run elevated.
  EXPECT_NE(diagnostic.find("Drapeau TokenIsElevated : Elevated\n"), std::string::npos) << diagnostic;
  EXPECT_NE(diagnostic.find("Conclusion              : administrateur\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(root_ / "appdata" / "Quorvane" / "pieges.txt"));

  state::Vault& vault = *first.vault;
  // 10 is two modifier bits and 0x7B a named key, so distress_from_settings accepts the pair.
  // Saving it before the second start shows that the shortcut comes from the stored baseline and
  // not from the defaults checked above.
  vault.baseline.distress_combo = state::DistressCombo{10, 0x7B};
  ASSERT_TRUE(state::save_baseline(vault).has_value());
  Organes second = demarrer_organes(root_ / "journal");
  ASSERT_TRUE(second.vault.has_value());
  EXPECT_EQ(second.vault->status, state::VaultStatus::intact);
  EXPECT_EQ(second.vault->baseline.sessions, 2u);
  EXPECT_EQ(second.install_key, first.install_key);
  EXPECT_EQ(second.distress.modifiers, 10u);
  EXPECT_EQ(second.distress.vk, 0x7Bu);
}

// With no vault, the key can come only from the random draw in traps_key. It must still be there,
// or demarrer_organes would plant no trap in this run.
TEST_F(SensorStartup, WithoutADataFolderTheTrapsGetAKeyForThisRun) {
  _wputenv_s(L"APPDATA", L"");
  const Organes organes = demarrer_organes(root_ / "journal");
  EXPECT_FALSE(organes.vault.has_value());
  ASSERT_TRUE(organes.install_key.has_value());
  EXPECT_NE(*organes.install_key, state::InstallKey{});
}

}  // namespace
}  // namespace quorv::organs
