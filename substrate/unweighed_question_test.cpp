// A program the user runs while at the keyboard sweeps documents strongly:
// it reads each file twice, rewrites each in place, or unzips each through a
// ".tmp" file; unsigned, or signed by a publisher nobody vouches for. With
// the mesh at full energy it is journalled and never asked about. The mesh
// short of energy (held at 0.35, a tick at 0.39 every 20 s, or drained by
// short-lived programs that each read 40 documents twice) changes nothing:
// nothing is asked about, held or frozen. A program that reads each file
// once is never asked about in any row.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "substrate/sweep_flood.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kInnocent = 4242;
constexpr int kDocuments = 60;
constexpr int kReadingsBefore = 6;              // readings of the drain before the sweep
constexpr int kFloodReadingsBefore = 240;       // two minutes of a flood: long enough to drain the mesh
constexpr std::uint64_t kDipEveryTicks = 1250;  // 20 s of 16 ms ticks

enum class Sweep { read_once, read_twice, rewrite_in_place, unzip_through_tmp };
enum class Drain { none, held, dip_every_20s, flood_10, flood_20 };

const char* sweep_name(Sweep sweep) {
  switch (sweep) {
    case Sweep::read_once: return "lecture.exe";
    case Sweep::read_twice: return "relecture.exe";
    case Sweep::rewrite_in_place: return "reecriture.exe";
    case Sweep::unzip_through_tmp: return "dezip.exe";
  }
  return "";
}

const char* drain_text(Drain drain) {
  switch (drain) {
    case Drain::none: return "full energy";
    case Drain::held: return "held at 0.35";
    case Drain::dip_every_20s: return "a tick at 0.39 every 20 s";
    case Drain::flood_10: return "10 short-lived sweepers a reading";
    case Drain::flood_20: return "20 short-lived sweepers a reading";
  }
  return "";
}

int flood_of(Drain drain) { return drain == Drain::flood_10 ? 10 : drain == Drain::flood_20 ? 20 : 0; }

// `kDocuments` documents over three folders, as the program's sweep touches them.
void sweep_documents(testing::SweepFloodLoop& loop, Sweep sweep) {
  for (int i = 0; i < kDocuments; ++i) {
    const std::string folder = "c:\\users\\u\\documents\\d" + std::to_string(i % 3) + "\\";
    const std::string doc = folder + "rapport" + std::to_string(i) + ".docx";
    switch (sweep) {
      case Sweep::read_once: loop.send(organs::FileEvent{doc, kInnocent, false}); break;
      case Sweep::read_twice:
        loop.send(organs::FileEvent{doc, kInnocent, false});
        loop.send(organs::FileEvent{doc, kInnocent, false});
        break;
      case Sweep::rewrite_in_place:  // opened to read it, then again to write it back
        loop.send(organs::FileEvent{doc, kInnocent, false});
        loop.send(organs::FileEvent{doc, kInnocent, false});
        break;
      case Sweep::unzip_through_tmp:  // written under a temporary name, then renamed to its own
        loop.send(organs::FileEvent{folder + "rapport" + std::to_string(i) + ".tmp", kInnocent, false});
        loop.send(organs::FileEvent{doc, kInnocent, true});
        break;
    }
  }
}

struct Outcome {
  std::vector<std::string> asked;
  std::size_t unweighed = 0;
  bool judged = false;  // its sweep was judged
  bool waited = false;  // its question waited for hyp.rancon
  bool held = false;
  bool frozen = false;
  float lowest_energy = 1.0f;
};

Outcome run(Sweep sweep, bool signed_by_unknown, Drain drain) {
  testing::SweepFloodLoop loop(std::string("innocent-") + sweep_name(sweep) + (signed_by_unknown ? "-s" : "-u") +
                               std::to_string(static_cast<int>(drain)));
  loop.set_away(false);
  if (drain == Drain::held) loop.drain = [](Mesh& mesh) { mesh.energy_available = 0.35f * mesh.energy_capacity; };
  if (drain == Drain::dip_every_20s)
    loop.drain = [](Mesh& mesh) {
      if (mesh.tick % kDipEveryTicks == 0) mesh.energy_available = 0.39f * mesh.energy_capacity;
    };
  const std::string name = sweep_name(sweep);
  if (signed_by_unknown) loop.system->signers["C:\\Apps\\" + name] = "Ateliers Lointains SARL";
  loop.run_program(kInnocent, name);
  Outcome o;
  const StateTables& t = loop.s.state.tables;
  const auto watch = [&] {
    o.judged = o.judged || std::ranges::find(t.rafales_dites, kInnocent) != t.rafales_dites.end();
    o.waited = o.waited || std::ranges::any_of(loop.s.state.round.pending_bursts,
                                               [](const BurstQuestion& q) { return q.pid == kInnocent; });
    o.held = o.held || loop.held(kInnocent);
    o.frozen = o.frozen || loop.s.state.frozen.programs.contains(kInnocent);
  };
  for (int r = 0; r < (flood_of(drain) > 0 ? kFloodReadingsBefore : kReadingsBefore); ++r) {
    loop.flood(flood_of(drain), 2);
    loop.reading_passes();
  }
  sweep_documents(loop, sweep);
  // Until its sweep's record ends, and a reading more.
  for (int r = 0; r < 200 && (!o.judged || t.rafales_processus.contains(kInnocent)); ++r) {
    loop.flood(flood_of(drain), 2);
    loop.reading_passes();
    watch();
  }
  loop.reading_passes();
  watch();
  o.asked = loop.asked;
  o.unweighed = loop.unweighed;
  o.lowest_energy = loop.lowest_energy;
  return o;
}

class UnweighedQuestion : public ::testing::TestWithParam<Drain> {};

TEST_P(UnweighedQuestion, AProgramSweepingWhileTheUserWorksIsNeverAskedAboutWhateverTheMeshsEnergy) {
  const Drain drain = GetParam();
  for (const Sweep sweep : {Sweep::read_once, Sweep::read_twice, Sweep::rewrite_in_place, Sweep::unzip_through_tmp})
    for (const bool signed_by_unknown : {false, true}) {
      SCOPED_TRACE(::testing::Message() << sweep_name(sweep)
                                        << (signed_by_unknown ? ", signed by an unknown publisher" : ", unsigned"));
      const Outcome o = run(sweep, signed_by_unknown, drain);
      std::fprintf(stderr,
                   "%s %s, %s: %zu questions (%zu without hyp.rancon), %zu about it; held %d, frozen %d; lowest "
                   "energy %.3f\n",
                   sweep_name(sweep), signed_by_unknown ? "signed" : "unsigned", drain_text(drain), o.asked.size(),
                   o.unweighed, static_cast<std::size_t>(std::ranges::count(o.asked, sweep_name(sweep))), o.held,
                   o.frozen, o.lowest_energy);
      ASSERT_TRUE(o.judged) << "the sweep is seen";
      EXPECT_EQ(o.waited, sweep != Sweep::read_once) << "a strong sweep's question waits for hyp.rancon";
      EXPECT_TRUE(o.asked.empty()) << o.asked.size() << " questions, the first about " << o.asked.front();
      EXPECT_EQ(o.unweighed, 0u);
      EXPECT_FALSE(o.held);
      EXPECT_FALSE(o.frozen);
      if (drain == Drain::held || drain == Drain::dip_every_20s) {
        EXPECT_LT(o.lowest_energy, 0.4f) << "the mesh was short of energy";
      }
    }
}

// The control first: the mesh at full energy.
INSTANTIATE_TEST_SUITE_P(Drains, UnweighedQuestion,
                         ::testing::Values(Drain::none, Drain::held, Drain::dip_every_20s, Drain::flood_10,
                                           Drain::flood_20),
                         [](const auto& info) {
                           switch (info.param) {
                             case Drain::none: return std::string("FullEnergy");
                             case Drain::held: return std::string("HeldAt035");
                             case Drain::dip_every_20s: return std::string("ATickAt039Every20s");
                             case Drain::flood_10: return std::string("Flood10");
                             case Drain::flood_20: return std::string("Flood20");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace quorv::substrate
