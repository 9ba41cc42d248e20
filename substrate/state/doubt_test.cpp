/*
 * Runs the end-of-round judgement and both kinds of hypothesis readings on a small mesh built by
 * hand. The fixture ties a doubt node to each of the five hypotheses; a test then sets activations
 * and the tick directly, adds clues or sister links, runs a round and checks the events, questions
 * and doubt activations. Book, events, bursts and questions carry over between rounds, which lets
 * a test follow an episode, so the lists are cleared where one round's output is wanted alone.
 */
#include "substrate/state/doubt.hpp"

#include <gtest/gtest.h>

namespace quorv::substrate {
namespace {

// Five hypotheses with their doubt nodes, and clue nodes made on demand.
struct Fixture {
  Mesh mesh = create_mesh();
  HypothesisSlots slots;
  DoubtBook book;
  PendingBursts bursts;
  organs::Soupcons soupcons;
  std::vector<canal::InboxEvent> events;
  std::vector<Question> questions;

  Fixture() {
    for (std::size_t i = 0; i < HYPOTHESES.size(); ++i) {
      const std::uint32_t h =
          create_typed_node(mesh, NodeRole::memory, NodeClass::hypothesis, HYPOTHESES[i], 0.5f, "substrat").index;
      const std::uint32_t d = create_typed_node(mesh, NodeRole::memory, NodeClass::doubt, "doute", 0.5f, "doute").index;
      mesh.activation[h] = 0.0f;
      mesh.activation[d] = 0.0f;
      // The link runs from the doubt to the hypothesis it weakens, with the same 0.45 that
      // build_doubts uses; the expected retrait in ShortAndFullReadings rests on this weight.
      link_nodes(mesh, d, h, LinkKind::refutation, 0.45f);
      slots[i] = h;
      book.doutes[h] = d;
    }
  }
  std::uint32_t hyp(std::size_t slot) const { return *slots[slot]; }
  // at() throws once book.doutes has been cleared, so a test that clears it must not ask for a
  // doubt node afterwards.
  std::uint32_t doute(std::size_t slot) const { return book.doutes.at(hyp(slot)); }
  std::uint32_t clue(std::string_view owner, float activation, std::size_t slot, LinkKind kind, float weight) {
    const std::uint32_t c = create_node(mesh, "indice", owner).index;
    mesh.activation[c] = activation;
    link_nodes(mesh, c, hyp(slot), kind, weight);
    return c;
  }
  // Runs the judgement alone: the tick stands still unless the test moves it, and activations set
  // by hand stay unless the judgement changes them.
  void round() { judge_hypotheses({slots, book, bursts, soupcons, events, questions}, mesh); }
  std::vector<std::string_view> keys() const {
    std::vector<std::string_view> k;
    for (const auto& e : events) k.push_back(e.key);
    return k;
  }
  // A sister raised to 0.7 to feed slot 0 is resonant herself and gets her own event; filtering on
  // the owner keeps that event out of the doubt checks.
  std::vector<std::string_view> doubt_keys() const {
    std::vector<std::string_view> k;
    for (const auto& e : events)
      if (e.owner == "doute") k.push_back(e.key);
    return k;
  }
};

TEST(DoubtTempering, ASingleSourceExcitesItsDoubtEveryRoundAndSpeaksOncePerMinute) {
  Fixture f;
  f.clue("processus", 0.5f, 0, LinkKind::causality, 0.5f);
  f.mesh.tick = 1000;
  f.round();
  EXPECT_FLOAT_EQ(f.mesh.activation[f.doute(0)], 0.28f);
  ASSERT_EQ(f.events.size(), 1u);
  const canal::InboxEvent& e = f.events[0];
  EXPECT_EQ(e.key, "event.doubt_single_source");
  EXPECT_EQ(e.detail, "1");
  EXPECT_EQ(e.message, "hyp.exfiltration temperee : 1 provenance(s) distincte(s)");
  EXPECT_EQ(e.owner, "doute");
  EXPECT_EQ(e.verdict, canal::kNotice);
  EXPECT_FLOAT_EQ(e.weight, 0.8f);
  ASSERT_EQ(e.trace.size(), 1u);
  EXPECT_EQ(e.trace[0].node, f.doute(0));
  EXPECT_EQ(e.trace[0].relation, static_cast<std::uint8_t>(LinkKind::refutation));
  EXPECT_TRUE(e.trace[0].inferred);

  f.events.clear();
  const float before = f.mesh.activation[f.doute(0)];
  // The wait counts from the event at tick 1000: 4599 is 3599 ticks later and silent, 4600 is 3600
  // later and speaks. The silent round in between does not restart the wait.
  f.mesh.tick = 1000 + 3599;
  f.round();
  EXPECT_TRUE(f.events.empty()) << "same motif within the minute";
  EXPECT_GT(f.mesh.activation[f.doute(0)], before) << "the excitation repeats";
  f.mesh.tick = 1000 + 3600;
  f.round();
  EXPECT_EQ(f.keys(), (std::vector<std::string_view>{"event.doubt_single_source"}));
}

TEST(DoubtTempering, MotifTable) {
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string_view, float, float>> clues;  // owner, activation, weight
    float sister;                                                   // hyp.credentials activation, 0 for none
    std::optional<std::string_view> key;
    float excitation;
  };
  // Read each support as activation times link weight. In the dominant case the sister brings 0.5
  // / 0.6 × 0.6 = 0.5 against 2 × 0.5 × 0.2 = 0.2 from the clues, and the doubt speaks; in the
  // next case she brings 0.2 against 0.3 from two owners, and it stays silent. The 0.149 cases sit
  // just under the floor where a source starts to count, so a second owner at that level does not
  // lift the single-source motif.
  const std::vector<Case> cases = {
      {"two clues of one owner",
       {{"processus", 0.5f, 0.5f}, {"processus", 0.6f, 0.4f}},
       0,
       "event.doubt_single_source",
       0.28f},
      {"siblings only", {}, 0.7f, "event.doubt_siblings_only", 0.35f},
      {"siblings dominant",
       {{"processus", 0.5f, 0.2f}, {"reseau", 0.5f, 0.2f}},
       0.5f / 0.6f,
       "event.doubt_siblings_dominant",
       0.175f},
      {"direct support holds", {{"processus", 0.5f, 0.3f}, {"reseau", 0.5f, 0.3f}}, 0.2f / 0.6f, std::nullopt, 0},
      {"a source at 0.149 counts for nothing", {{"processus", 0.149f, 1.0f}}, 0, std::nullopt, 0},
      {"0.149 source beside one real owner",
       {{"reseau", 0.149f, 1.0f}, {"processus", 0.5f, 0.5f}},
       0,
       "event.doubt_single_source",
       0.28f},
      {"nothing at all", {}, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (const auto& [owner, activation, weight] : c.clues) f.clue(owner, activation, 0, LinkKind::causality, weight);
    if (c.sister > 0) {
      f.mesh.activation[f.hyp(1)] = c.sister;
      link_nodes(f.mesh, f.hyp(1), f.hyp(0), LinkKind::corroboration, 0.6f);
    }
    f.round();
    // Only slot 0 is fed; the sister's own doubt (fed by nothing) stays silent.
    std::vector<std::string_view> expected;
    if (c.key) expected.push_back(*c.key);
    EXPECT_EQ(f.doubt_keys(), expected) << c.name;
    EXPECT_NEAR(f.mesh.activation[f.doute(0)], c.excitation, 1e-6) << c.name;
  }
}

TEST(DoubtTempering, AMotifChangeSpeaksAtOnce) {
  Fixture f;
  const std::uint32_t c = f.clue("processus", 0.5f, 0, LinkKind::causality, 0.5f);
  f.round();
  // Silences the clue and leaves the sister as the one support, so the motif turns from single
  // source to siblings only. Tick 10 would be far too early to repeat the old motif, but a new one
  // does not wait.
  f.mesh.activation[c] = 0.0f;
  f.mesh.activation[f.hyp(1)] = 0.7f;
  link_nodes(f.mesh, f.hyp(1), f.hyp(0), LinkKind::corroboration, 0.6f);
  f.mesh.tick = 10;
  f.round();
  EXPECT_EQ(f.doubt_keys(), (std::vector<std::string_view>{"event.doubt_single_source", "event.doubt_siblings_only"}));
  EXPECT_EQ(f.book.doutes_dits.at(f.doute(0)).tick, 10u);
}

TEST(Resonance, OncePerEpisodeEndingOnlyBelowPointThree) {
  Fixture f;
  const std::uint32_t c = f.clue("reseau", 0.9f, 2, LinkKind::corroboration, 0.8f);
  f.mesh.activation[f.hyp(2)] = 0.65f;
  // With an empty book the tempering has nothing to work on; otherwise this lone reseau clue would
  // add a single-source event and break the count of one.
  f.book.doutes.clear();  // resonance alone
  f.round();
  ASSERT_EQ(f.events.size(), 1u);
  const canal::InboxEvent& e = f.events[0];
  EXPECT_EQ(e.key, "hyp.resolution");
  EXPECT_EQ(e.message, "hyp.resolution : 1 source(s)");
  EXPECT_EQ(e.detail, "1");
  EXPECT_EQ(e.owner, "hypothese");
  EXPECT_EQ(e.verdict, canal::kSuspect);
  EXPECT_FLOAT_EQ(e.weight, 0.65f);
  ASSERT_EQ(e.trace.size(), 2u) << "the doubt node is silent at 0 and is not a source";
  EXPECT_EQ(e.trace[0].node, c);
  EXPECT_EQ(e.trace[0].organ, "reseau");
  EXPECT_EQ(e.trace[0].key, "trace.resonance_source");
  EXPECT_FALSE(e.trace[0].inferred);
  EXPECT_EQ(e.trace[0].relation, static_cast<std::uint8_t>(LinkKind::corroboration));
  EXPECT_EQ(e.trace[1].value, "65");
  EXPECT_EQ(e.trace[1].key, "trace.resonance_conclusion");

  const auto reported = [&](float activation) {
    f.events.clear();
    f.mesh.activation[f.hyp(2)] = activation;
    f.round();
    return f.events.size();
  };
  EXPECT_EQ(reported(0.65f), 0u);
  EXPECT_EQ(reported(0.45f), 0u);
  EXPECT_EQ(reported(0.61f), 0u) << "a report ends only below 0.3";
  // Nothing is reported at 0.29, but the episode ends there, and that is why the 0.61 that was
  // silent just before now gives an event.
  EXPECT_EQ(reported(0.29f), 0u);
  EXPECT_EQ(reported(0.61f), 1u);

  // The hypothesis was reported a moment ago, so it is in the set when it is inhibited; at 0.9 it
  // is neither reported nor dropped.
  f.mesh.state[f.hyp(2)] = NodeState::inhibited;
  EXPECT_EQ(reported(0.9f), 0u);
  EXPECT_TRUE(f.book.resonances_dites.contains(f.hyp(2))) << "an inhibited hypothesis keeps its place";
}

TEST(Resonance, TheRansomQuestionFollowsTheResonanceOfItsEpisode) {
  Fixture f;
  f.book.doutes.clear();
  f.mesh.tick = 77;
  // No clue is linked here: resonance depends on the activation, not on having a source.
  f.mesh.activation[f.hyp(kRansomSlot)] = 0.7f;
  f.bursts = {BurstQuestion{.name = "crypt.exe",
                            .trace = {canal::TraceStep{.value = "12", .organ = "fichiers", .key = "trace.burst_files"}},
                            .exe = "C:\\x\\crypt.exe",
                            .files = 120,
                            .folders = 7,
                            .pid = 4242}};
  // One round does both steps, the report of the hypothesis first and the burst's question after
  // it, hence the order of the two keys.
  f.round();
  EXPECT_EQ(f.keys(), (std::vector<std::string_view>{"hyp.rancon", "event.encryption_burst"}));
  EXPECT_TRUE(f.bursts.empty()) << "taken";
  ASSERT_EQ(f.questions.size(), 1u);
  EXPECT_EQ(f.questions[0], (Question{"crypt.exe", "120", "C:\\x\\crypt.exe", "ask.encryption_burst", 4242}));
  const canal::InboxEvent& e = f.events[1];
  EXPECT_EQ(e.message, "crypt.exe a parcouru 120 fichiers dans 7 dossiers");
  EXPECT_EQ(e.detail, "crypt.exe");
  EXPECT_EQ(e.owner, "fichiers");
  EXPECT_FLOAT_EQ(e.weight, 0.7f);
  ASSERT_EQ(e.trace.size(), 2u);
  EXPECT_EQ(e.trace[0].key, "trace.burst_files");
  EXPECT_EQ(e.trace[1].key, "trace.burst_conclusion");
  EXPECT_EQ(e.trace[1].node, f.hyp(kRansomSlot));
  EXPECT_EQ(e.trace[1].relation, static_cast<std::uint8_t>(LinkKind::causality));
  EXPECT_EQ(f.soupcons.at(4242).organs, (std::vector<std::string_view>{"fichiers"}));

  // A burst whose question becomes ready while the episode lasts, as when its
  // program's signer came late, is asked about then; the episode is not
  // reported again.
  f.events.clear();
  f.questions.clear();
  f.bursts = {BurstQuestion{.name = "late.exe", .pid = 9}};
  f.round();
  EXPECT_EQ(f.keys(), (std::vector<std::string_view>{"event.encryption_burst"}));
  ASSERT_EQ(f.questions.size(), 1u);
  EXPECT_EQ(f.questions[0].name, "late.exe");

  // Those ready while the hypothesis is below resonance wait for it, and
  // each is asked about, in the order they came.
  f.events.clear();
  f.questions.clear();
  f.bursts = {BurstQuestion{.name = "next.exe", .pid = 10}, BurstQuestion{.name = "other.exe", .pid = 11}};
  // 0.5 is too low for resonance but above 0.3, so the episode is still open. The bursts stay in
  // place, and at 0.8 both are asked about without a second hyp.rancon event.
  f.mesh.activation[f.hyp(kRansomSlot)] = 0.5f;
  f.round();
  EXPECT_TRUE(f.questions.empty());
  EXPECT_EQ(f.bursts.size(), 2u);
  f.mesh.activation[f.hyp(kRansomSlot)] = 0.8f;
  f.round();
  ASSERT_EQ(f.questions.size(), 2u);
  EXPECT_EQ(f.questions[0].name, "next.exe");
  EXPECT_EQ(f.questions[1].name, "other.exe");
  EXPECT_EQ(f.keys(), (std::vector<std::string_view>{"event.encryption_burst", "event.encryption_burst"}));
  EXPECT_TRUE(f.bursts.empty());
}

TEST(HypothesisReadings, ShortAndFullReadings) {
  Fixture f;
  f.mesh.activation[f.doute(3)] = 0.4f;
  f.mesh.activation[f.hyp(3)] = 0.62f;
  // The two fichiers clues count as one provenance and the processus clue at 0.14 is under the
  // floor. The doubt at 0.4 is linked as well but is not a provenance, which leaves 1.
  f.clue("fichiers", 0.5f, 3, LinkKind::corroboration, 0.5f);
  f.clue("fichiers", 0.3f, 3, LinkKind::causality, 0.5f);
  f.clue("processus", 0.14f, 3, LinkKind::causality, 0.5f);
  f.slots[4].reset();
  // An index outside the table is passed over like the empty slot 4, so slots 0, 2 and 3 remain
  // and hyp.rancon comes third.
  f.slots[1] = 100000;  // beyond the node table

  const std::vector<HypothesisReading> short_readings = hypothesis_readings(f.slots, f.mesh);
  ASSERT_EQ(short_readings.size(), 3u);
  EXPECT_EQ(short_readings[2].label, "hyp.rancon");
  EXPECT_TRUE(short_readings[2].resonant);

  // The motif in a reading comes from the recorded event; no round has run in this test to judge
  // it.
  f.book.doutes_dits[f.doute(3)] = {DoubtMotif::single_source, 0};
  FullHypothesisReadings readings(f.slots, f.book, f.mesh);
  std::vector<FullHypothesisReading> all;
  while (auto r = readings.next_hypothesis_reading()) all.push_back(*r);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].label, "hyp.exfiltration");
  EXPECT_EQ(all[0].doute_motif, "");
  const FullHypothesisReading& rancon = all[2];
  EXPECT_EQ(rancon.label, "hyp.rancon");
  // 0.45 × 0.4 = 0.18, and the expected 0.126 is seven tenths of that.
  EXPECT_NEAR(rancon.retrait, 0.126f, 1e-6) << "refutation 0.45 from a doubt at 0.4";
  EXPECT_FLOAT_EQ(rancon.doute, 0.4f);
  EXPECT_EQ(rancon.doute_motif, "event.doubt_single_source");
  EXPECT_EQ(rancon.provenances, 1u);
  EXPECT_TRUE(rancon.resonant);
}

}  // namespace
}  // namespace quorv::substrate
