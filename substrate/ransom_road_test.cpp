// The ransom road through the whole loop: file records of the kernel trace,
// the burst judgement, hyp.rancon, the question and the hold.
#include "substrate/ransom_road.hpp"

#include "responses/grant.hpp"

namespace quorv::substrate {
namespace {

using testing::RansomRoad;

constexpr std::uint32_t kPid = 4242;

TEST_F(RansomRoad, AnEncryptingProgramIsAskedAboutAndHeldWhileTheGuardIsStillWaking) {
  run_program(kPid, "crypt.exe");
  ticks(40);
  encrypt(kPid, 120);
  ticks(600);
  EXPECT_TRUE(s.state.loss_seen);
  EXPECT_FALSE(journalled("hyp.rancon").empty());
  EXPECT_EQ(journalled("event.encryption_burst"), std::vector<std::string>{"crypt.exe"});
  EXPECT_EQ(journalled("event.held_and_asking"), std::vector<std::string>{"crypt.exe"});
  ASSERT_EQ(s.state.holding.holds.size(), 1u);
  EXPECT_EQ(s.state.holding.holds[0].reason, "ask.encryption_burst");
  EXPECT_TRUE(platform.running[kPid].suspended);
}

TEST_F(RansomRoad, ARememberedConsentLetsTheProgramWorkAndTempersItsNextBurst) {
  s.state.grants.push_back(
      responses::Grant{.identity = responses::Unsigned{"C:\\Apps\\crypt.exe", "0"}, .label = "crypt.exe"});
  run_program(kPid, "crypt.exe");
  ticks(40);
  encrypt(kPid, 120);
  ticks(600);
  EXPECT_TRUE(journalled("event.held_and_asking").empty());
  EXPECT_FALSE(platform.running[kPid].suspended);
  EXPECT_EQ(s.state.accords.at(kPid), "crypt.exe");

  ticks(60 * 30);  // the burst ends after 60 quiet rounds
  encrypt(kPid, 120, "b");
  ticks(600);
  EXPECT_EQ(journalled("event.consent_refutes"), std::vector<std::string>{"crypt.exe"});
  EXPECT_TRUE(journalled("event.held_and_asking").empty());
  EXPECT_FALSE(platform.running[kPid].suspended);
}

}  // namespace
}  // namespace quorv::substrate
