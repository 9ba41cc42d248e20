// Short-lived programs the user runs by the dozen each read 40 documents
// twice: each sweep shows a sign of encryption of its own (two operations a
// file). For 30 minutes of such a flood the mesh keeps its energy above the
// slot floor and its node table stays as it was; then the user leaves and an
// encryptor starts amid the flood, renaming 40 documents a reading: it is
// asked about and held by its third pass. The control: the same programs
// read each document once, for two minutes: sweeps without a sign of their
// own already lay their nodes within a share.
#include <cstdio>
#include <string>
#include <tuple>

#include "substrate/sweep_flood.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kEncryptor = 1'000'000;  // judged after the flood's programs of its reading
constexpr int kFloodReadings = 3600;             // 30 minutes of readings
constexpr int kControlReadings = 240;            // 2 minutes: a flood without the sign lays within a share of last
constexpr int kSettleReadings = 120;             // the first minute: the table's size then
constexpr int kRoadReadings = 12;

struct Outcome {
  std::optional<int> asked;  // the encryptor's pass at which it came, counted from its first 40 documents
  std::optional<int> held;
  float lowest_energy = 1.0f;
  std::size_t settled_table = 0;  // node slots after the first minute of flood
  std::size_t largest_table = 0;  // the most node slots, flood and road
  std::size_t questions = 0;      // sweep questions about the flood's programs
};

Outcome run(int programs, int reads, int flood_readings) {
  testing::SweepFloodLoop loop("balayeurs-" + std::to_string(programs) + "x" + std::to_string(reads));
  loop.set_away(false);
  Outcome o;
  loop.reading_passes();
  for (int r = 0; r < flood_readings; ++r) {
    loop.flood(programs, reads);
    loop.reading_passes();
    if (r + 1 == kSettleReadings) o.settled_table = loop.s.mesh.nodes.size();
  }
  loop.set_away(true);
  loop.run_program(kEncryptor, "crypt.exe");
  loop.platform.running[kEncryptor].alive = true;
  loop.send(organs::ProcessStart{"crypt.exe", kEncryptor, 4});
  loop.flood(programs, reads);
  loop.reading_passes();
  for (int pass = 0; pass < kRoadReadings && !(o.asked && o.held); ++pass) {
    loop.flood(programs, reads);
    loop.encrypt(kEncryptor, 40, "b" + std::to_string(pass) + "-");
    const std::size_t before = loop.asked.size();
    loop.reading_passes();
    if (!o.asked && std::ranges::find(loop.asked.begin() + static_cast<std::ptrdiff_t>(before), loop.asked.end(),
                                      "crypt.exe") != loop.asked.end())
      o.asked = pass;
    if (!o.held && loop.held(kEncryptor)) o.held = pass;
  }
  o.lowest_energy = loop.lowest_energy;
  o.largest_table = loop.largest_table;
  o.questions = loop.asked.size() - static_cast<std::size_t>(std::ranges::count(loop.asked, "crypt.exe"));
  return o;
}

std::string pass_text(const std::optional<int>& pass) { return pass ? "+" + std::to_string(*pass) : "never"; }

class StrongSweepFlood : public ::testing::TestWithParam<int> {};

TEST_P(StrongSweepFlood, TheMeshKeepsItsEnergyAndItsTableAndTheEncryptorIsHeld) {
  const int programs = GetParam();
  for (const int reads : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << programs << " programs a reading, each document read " << reads << " time(s)");
    const Outcome o = run(programs, reads, reads == 1 ? kControlReadings : kFloodReadings);
    std::fprintf(stderr,
                 "%d a reading, read %dx: asked %s held %s, lowest energy %.3f, table %zu after a minute, at most "
                 "%zu; %zu questions about the flood\n",
                 programs, reads, pass_text(o.asked).c_str(), pass_text(o.held).c_str(), o.lowest_energy,
                 o.settled_table, o.largest_table, o.questions);
    EXPECT_GE(o.lowest_energy, 0.4f) << "a new node takes a new slot only while 40 % of the energy is left";
    EXPECT_LE(o.largest_table, o.settled_table + 8) << "the node table stays flat";
    ASSERT_TRUE(o.asked && o.held);
    EXPECT_LE(*o.asked, 2);
    EXPECT_LE(*o.held, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, StrongSweepFlood, ::testing::Values(5, 10, 20, 40),
                         [](const auto& info) { return "Each" + std::to_string(info.param); });

}  // namespace
}  // namespace quorv::substrate
