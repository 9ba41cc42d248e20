/*
 * These tests drive the decoy section round by round against a real mesh with the fixed assemblies
 * built. Trap hits go into the touch table first, then a round turns them into journal events,
 * questions and suspect tags, which the tests read back. The state's tables outlive a round, so a
 * test's later rounds depend on what earlier ones recorded: who was reported, which questions
 * wait, how old a touch record is. Ageing the touches and advancing the signature round are
 * separate steps that a test takes itself.
 */
#include "perception/decoy_access.hpp"

#include <gtest/gtest.h>

#include "perception/process_setup.hpp"
#include "substrate/mesh/clue_probe.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

class DecoyAccess : public ::testing::Test {
 protected:
  // Two kinds of program are set up: 42 has no publisher facts and is not listed as signed, while
  // 43 is signed and its publisher is already checked, so nothing has to be awaited for it.
  void SetUp() override {
    build_fixed_assemblies(state, mesh);
    facts.names = {{42, "voleur.exe"}, {43, "chrome.exe"}};
    facts.executables = {{42, "C:\\t\\voleur.exe"}, {43, "C:\\p\\chrome.exe"}};
    facts.signed_processes = {43};
    state.round.perception.process_memory.by_pid[43].facts.publisher = {
        .met_in = 1, .checked = true, .signer = "Google LLC"};
  }
  void touch(std::uint32_t pid, std::initializer_list<std::uint8_t> kinds) {
    for (const std::uint8_t kind : kinds) feed_trap_touch(state.tables.trap_touches, pid, kind);
  }
  // Events and questions are cleared first, so what a test sees belongs to this round alone.
  // Touches are not aged here and the mesh tick does not move.
  std::vector<canal::InboxEvent> round() {
    state.round_events.clear();
    state.round.round_questions.clear();
    decoy_access_section(state, mesh, facts);
    return state.round_events;
  }

  Mesh mesh = create_mesh();
  SubstrateState state;
  RoundProcessFacts facts;
};

TEST_F(DecoyAccess, SelectiveAccessIsReportedOnceWithAQuestion) {
  // Kind 0 is fed twice but kept once in the record, so the kinds are 0 and 3 and the count told
  // is 2.
  touch(42, {0, 3, 0});
  const auto events = round();
  ASSERT_EQ(events.size(), 1u);
  const canal::InboxEvent& e = events[0];
  EXPECT_EQ(e.key, "event.decoy_selective");
  EXPECT_EQ(e.verdict, 2);
  EXPECT_FLOAT_EQ(e.weight, 0.85f);
  EXPECT_EQ(e.message, "voleur.exe a ouvert 2 leurres et ignore le temoin");
  std::vector<std::string_view> keys;
  for (const canal::TraceStep& step : e.trace) keys.push_back(step.key);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"decoy.wallet", "decoy.private_key", "trace.control_untouched",
                                                 "trace.decoy_conclusion"}));
  // The decoy steps come first, one per kind, so with two kinds index 2 is the untouched control,
  // carrying the count, and index 3 the conclusion.
  EXPECT_EQ(e.trace[2].value, "2");
  EXPECT_TRUE(e.trace[3].inferred);
  EXPECT_EQ(state.round.round_questions,
            (std::vector<Question>{{"voleur.exe", "2", "C:\\t\\voleur.exe", "ask.decoy_selective", 42}}));
  EXPECT_EQ(state.tables.soupcons.at(42).organs, (std::vector<std::string_view>{"leurre"}));

  ASSERT_TRUE(e.trace[0].node);
  const std::uint32_t node = *e.trace[0].node;
  EXPECT_EQ(mesh.nodes[node].flags & (kFlagPerceived | kFlagProtected), kFlagPerceived | kFlagProtected);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[kCredentialsSlot]), 0.9f);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[kRansomSlot]), 0.55f);
  EXPECT_FLOAT_EQ(link_weight(mesh, *state.organ_nodes[0], node), 0.8f);

  // The pid is already among those told, so the section skips it before it looks at the canary.
  touch(42, {4});
  EXPECT_TRUE(round().empty()) << "reported already";
}

TEST_F(DecoyAccess, ToolsThatOpenEverythingAreNotSelective) {
  struct Case {
    bool canary_first;
    std::size_t burst_files;
    bool reported;
  };
  // The limit is inclusive: 40 paths make a tool, 39 do not. The first case has no burst at all
  // and is excluded by the canary alone.
  for (const Case c : {Case{true, 0, false}, Case{false, 40, false}, Case{false, 39, true}}) {
    // Clearing the tables also forgets who was reported; otherwise a case could be silent merely
    // because of the one before.
    state.tables = {};
    if (c.canary_first) touch(42, {4});
    touch(42, {1});
    for (std::size_t i = 0; i < c.burst_files; ++i)
      state.tables.rafales_processus[42].paths.insert("f" + std::to_string(i));
    EXPECT_EQ(round().size(), c.reported ? 1u : 0u) << c.canary_first << " " << c.burst_files;
    // Its file burst ends and it stays quiet while its touch record lives: a
    // tool is still a tool.
    state.tables.rafales_processus.clear();
    // For 40 files the path count is now 0, but the first round latched many_files in the touch
    // record, which keeps the process excluded. For 39 the silence comes from its having been
    // reported.
    EXPECT_TRUE(round().empty()) << c.canary_first << " " << c.burst_files;
  }
}

TEST_F(DecoyAccess, KnownProgramIsReportedWithoutQuestion) {
  // The checked signer makes it a known program, which drops the question; the event does not
  // depend on the signer.
  touch(43, {2});
  EXPECT_EQ(round().size(), 1u);
  EXPECT_TRUE(state.round.round_questions.empty());
}

// A program that touches decoys before its file's reading is in is reported
// in that round, whatever it does next; only whether to ask about it, which
// depends on its signer, waits for the reading.
TEST_F(DecoyAccess, ASelectiveAccessIsReportedWhenSeenAndOnlyItsQuestionWaits) {
  // The canary and the forty files would each have prevented a report had they come first. Coming
  // after it, they must not withdraw the waiting question, which is settled without looking at the
  // touch record.
  enum class Next { nothing, canary, forty_documents };
  const std::string exe = "C:\\Users\\u\\stealer.exe";
  for (const Next next : {Next::nothing, Next::canary, Next::forty_documents}) {
    SCOPED_TRACE(static_cast<int>(next));
    state.tables = {};
    organs::Signatures& signatures = state.tables.signatures;
    signatures.round = 1;
    facts.names[45] = "stealer.exe";
    facts.executables[45] = exe;
    // Met in round 1 with no reading in the cache: the question goes to the waiting list instead
    // of the round's questions.
    state.round.perception.process_memory.by_pid[45].facts.publisher = {.met_in = 1};
    touch(45, {0, 3});
    const auto seen = round();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].key, "event.decoy_selective");
    EXPECT_EQ(step_keys(seen[0]), (std::vector<std::string_view>{"decoy.wallet", "decoy.private_key",
                                                                 "trace.control_untouched", "trace.decoy_conclusion"}));
    EXPECT_EQ(state.tables.soupcons.at(45).organs, (std::vector<std::string_view>{"leurre"})) << "a suspect at once";
    EXPECT_TRUE(state.round.round_questions.empty()) << "its signer is awaited";

    if (next == Next::canary) touch(45, {4});
    for (int i = 0; next == Next::forty_documents && i < 40; ++i)
      state.tables.rafales_processus[45].paths.insert("doc" + std::to_string(i));
    signatures.round = 2;
    EXPECT_TRUE(round().empty());
    EXPECT_TRUE(state.round.round_questions.empty());
    EXPECT_EQ(organs::queued_paths(signatures), (std::vector<std::string>{exe})) << "asked for again";

    // An entry without a signer is a finished reading, unlike no entry at all, so the question is
    // asked with no unread-signer event.
    signatures.cache[exe] = {.read_in = 1};  // read: unsigned
    signatures.round = 3;
    EXPECT_TRUE(round().empty()) << "reported once";
    EXPECT_EQ(state.round.round_questions,
              (std::vector<Question>{{"stealer.exe", "2", exe, "ask.decoy_selective", 45}}));
    EXPECT_TRUE(state.tables.questions_leurre.empty());
  }
}

// A known browser read in time is not asked about; a program whose file is
// never read is asked about once the wait is over, and the journal says it was
// taken as unsigned.
TEST_F(DecoyAccess, TheQuestionTakesTheSignerItsReadingFindsOrNoneAfterTheWait) {
  organs::Signatures& signatures = state.tables.signatures;
  signatures.round = 1;
  // Same name, different paths: a reading of one file must not settle the other's question.
  for (const std::uint32_t pid : {44u, 45u}) {
    facts.names[pid] = "chrome.exe";
    facts.executables[pid] = "C:\\p" + std::to_string(pid) + "\\chrome.exe";
    state.round.perception.process_memory.by_pid[pid].facts.publisher = {.met_in = 1};
    touch(pid, {2});
  }
  EXPECT_EQ(round().size(), 2u) << "both reported at once";
  EXPECT_TRUE(state.round.round_questions.empty()) << "both questions wait";
  signatures.cache["C:\\p44\\chrome.exe"] = {.signer = "Google LLC", .read_in = 1};
  EXPECT_TRUE(round().empty());
  EXPECT_TRUE(state.round.round_questions.empty()) << "a known browser";

  // This is the last round of the wait: the age is one short of the limit, and the next round
  // reaches it.
  signatures.round = 1 + kUrgentSignerWaitRounds - 1;
  EXPECT_TRUE(round().empty());
  EXPECT_TRUE(state.round.round_questions.empty());
  signatures.round = 1 + kUrgentSignerWaitRounds;
  const auto events = round();
  ASSERT_EQ(state.round.round_questions.size(), 1u);
  EXPECT_EQ(state.round.round_questions[0].pid, 45u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "event.signer_unread");
  EXPECT_EQ(events[0].detail, "chrome.exe");
  EXPECT_EQ(step_keys(events[0]), (std::vector<std::string_view>{"trace.signer_unread"}));
  EXPECT_TRUE(state.tables.questions_leurre.empty());
}

TEST_F(DecoyAccess, RecordsLive120RoundsAfterTheLastHit) {
  touch(42, {0});
  ASSERT_EQ(round().size(), 1u);
  // A hit sets the record to 120 and 119 ageings bring it to 1. The next ageing would erase it,
  // but the new hit sets it back to 120.
  for (int i = 0; i < 119; ++i) age_trap_touches(state.tables.trap_touches);
  touch(42, {0});  // the 119th quiet round had not ended it
  for (int i = 0; i < 119; ++i) age_trap_touches(state.tables.trap_touches);
  EXPECT_TRUE(state.tables.trap_touches.contains(42));
  age_trap_touches(state.tables.trap_touches);
  EXPECT_FALSE(state.tables.trap_touches.contains(42));
  // This round is needed before the next touch: it drops the pid from those told, since its record
  // is gone. A touch made earlier would find the pid still listed and go unreported.
  EXPECT_TRUE(round().empty());
  EXPECT_TRUE(state.tables.sondes_dites.empty());
  touch(42, {1});
  EXPECT_EQ(round().size(), 1u) << "a new record is a new report";
}

}  // namespace
}  // namespace quorv::substrate
