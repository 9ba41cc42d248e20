/*
 * Tests the start-up decisions with made-up settings, keys, registry values and paths, without
 * touching the system. The random source is a lambda that counts its calls and can be told to
 * fail.
 */
#include "organs/sensors.hpp"

#include <gtest/gtest.h>

namespace quorv::organs {
namespace {

// The defaults, 7 and 0x41, must come back together whenever the stored combination is refused,
// and the status text must stay the same in all cases.
TEST(Sensors, DistressShortcutFromTheSettings) {
  const struct {
    std::optional<state::DistressCombo> stored;
    std::uint32_t modifiers, vk;
  } cases[] = {
      {std::nullopt, 7, 0x41},
      {state::DistressCombo{3, 0x7B}, 3, 0x7B},
      {state::DistressCombo{2, 0x42}, 7, 0x41},         // Ctrl alone
      {state::DistressCombo{0x12, 0x42}, 7, 0x41},      // one modifier among the four low bits
      {state::DistressCombo{10, 0x60}, 7, 0x41},        // a key without a name
      {state::DistressCombo{0xF0 | 6, 0x20}, 6, 0x20},  // kept to the four low bits
  };
  for (const auto& c : cases) {
    const DistressState d = distress_from_settings(c.stored);
    EXPECT_EQ(d.modifiers, c.modifiers);
    EXPECT_EQ(d.vk, c.vk);
    EXPECT_EQ(d.status, "geste tenu par la console");
  }
}

// Covers the three outcomes in order: vault key, fresh key, no key.
TEST(Sensors, TrapsAreKeyedByTheVaultElseByFreshRandomBytesElseNotAtAll) {
  std::optional<state::Vault> vault = state::Vault{};
  vault->install_key.fill(7);
  int draws = 0;
  const auto random = [&](bool works) {
    return [&draws, works](std::span<std::uint8_t> out) {
      ++draws;
      // Filled even when the draw is to fail, so the last expectation shows that traps_key goes by
      // the returned flag and not by the bytes.
      std::ranges::fill(out, std::uint8_t{42});
      return works;
    };
  };
  EXPECT_EQ(traps_key(vault, random(true)), vault->install_key);
  // A vault must spare the draw altogether, not just override its result.
  EXPECT_EQ(draws, 0);
  state::InstallKey fresh{};
  fresh.fill(42);
  EXPECT_EQ(traps_key(std::nullopt, random(true)), fresh);
  EXPECT_EQ(traps_key(std::nullopt, random(false)), std::nullopt) << "never a key the system did not give";
}

TEST(Sensors, LsaProtection) {
  EXPECT_EQ(lsa_protection_from(true, 1), LsaProtection::On);
  EXPECT_EQ(lsa_protection_from(true, 2), LsaProtection::On);
  EXPECT_EQ(lsa_protection_from(true, 0), LsaProtection::Off);
  // 3 is just past the two accepted values and counts as off, not unknown.
  EXPECT_EQ(lsa_protection_from(true, 3), LsaProtection::Off);
  EXPECT_EQ(lsa_protection_from(true, std::nullopt), LsaProtection::Off);
  // The value 1 would mean on, but a key that did not open outweighs it.
  EXPECT_EQ(lsa_protection_from(false, 1), LsaProtection::Unknown);
}

// Keys are expected in lower case and without the drive, so the decoy on D: is watched as
// "\keys\id_rsa". Tags 0 and 3 are the decoys' own kinds, while 4 and 5 mark the canary and the
// hosts file. The canary is passed first yet expected after the decoys.
TEST(Sensors, TheTraceWatchesTheTrapsByKeyAndTheHostsFile) {
  const std::vector<Canari> canaries = {{R"(C:\Users\U1\Documents\Budget.xlsx)", "x", 1}};
  const std::vector<Leurre> decoys = {{R"(C:\Users\U1\AppData\Roaming\wallet.dat)", 0}, {R"(D:\Keys\id_rsa)", 3}};
  const TraceWatchList expected = {{R"(\users\u1\appdata\roaming\wallet.dat)", 0},
                                   {R"(\keys\id_rsa)", 3},
                                   {R"(\users\u1\documents\budget.xlsx)", 4},
                                   {R"(\system32\drivers\etc\hosts)", 5}};
  const TraceWatchList watched = trace_watch_list(canaries, decoys);
  // Stops here on a size mismatch, since the loop indexes both lists by the expected size.
  ASSERT_EQ(watched.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(watched[i].key, expected[i].key);
    EXPECT_EQ(watched[i].tag, expected[i].tag);
  }
}

}  // namespace
}  // namespace quorv::organs
