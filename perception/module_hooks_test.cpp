/*
 * Drives module loads through take_module_loads and module_hooks on fake perception data and
 * checks which modules become hooks, which are excused and which wait for a reading. The state
 * keeps its records between calls, so a test's feeds, file readings and judging rounds must stay
 * in the order written. The last two tests run whole perception passes instead: process rows and
 * pending trace events are set before a pass, and its events examined after it.
 */
#include "perception/module_hooks.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "perception/fake_perception.hpp"

namespace quorv::substrate {
namespace {

constexpr std::string_view kHook = "C:\\Users\\u\\AppData\\Local\\Temp\\Hook.dll";
// Must stay the lower-case form of kHook: module records and reports go by this key, while the
// signature cache and the fake files go by the spelling of the load.
constexpr std::string_view kHookKey = "c:\\users\\u\\appdata\\local\\temp\\hook.dll";

// The module's name is what follows the last backslash; a path without one would give the whole
// path, as npos + 1 wraps to 0.
organs::ModuleLoad load(std::uint32_t pid, std::string_view path = kHook, bool disguised = false) {
  return {std::string(path.substr(path.rfind('\\') + 1)), std::string(path), "depot", pid, disguised};
}

// Kept apart from the gtest fixture, so that a test can build a fresh state for each turn of a
// loop, as ModuleHookReadings does.
struct HookRounds {
  HookRounds() {
    // Four pids but three names: 1 and 4 are both a.exe, so three loads can still be one short of
    // three distinct programs.
    facts.names = {{1, "a.exe"}, {2, "b.exe"}, {3, "c.exe"}, {4, "a.exe"}};
    f.mesh.tick = 10'000;
    // The hook's file was read before: unsigned.
    f.state.tables.signatures.cache[std::string(kHook)] = {.identity = organs::FileIdentity{1, 1, 1},
                                                           .digest = sys::sha256(kHook)};
  }
  // The mesh clock and the intake get the same tick. An empty list still does work: held loads are
  // settled and old ones leave.
  void feed(std::initializer_list<organs::ModuleLoad> loads, std::uint64_t tick) {
    f.mesh.tick = tick;
    take_module_loads(f.state, facts, loads, tick);
  }
  std::vector<canal::InboxEvent> round() {
    f.state.round_events.clear();
    module_hooks(f.state, f.mesh);
    return f.state.round_events;
  }
  // Until a test calls this, a queued module stays unread however many rounds pass.
  void read_queued() { read_queued_files(f.state.tables.signatures, *f.system); }

  PerceptionFixture f;
  RoundProcessFacts facts;
};

class ModuleHooks : public ::testing::Test, public HookRounds {};

TEST_F(ModuleHooks, ThreeDistinctProgramsMakeAHookReportedOnce) {
  const NodeCreation unit = create_node(f.mesh, "a.exe", "processus");
  f.state.tables.unites_programmes["a.exe"] = unit.index;
  feed({load(1), load(4), load(2)}, 10'000);
  EXPECT_TRUE(round().empty()) << "a.exe twice counts once";
  feed({load(3)}, 10'100);
  const auto events = round();
  ASSERT_EQ(events.size(), 1u);
  const canal::InboxEvent& e = events[0];
  EXPECT_EQ(e.key, "event.hook_injection");
  EXPECT_EQ(e.message, std::string(kHookKey) + " chargee dans 3 programmes distincts");
  EXPECT_EQ(e.detail, kHookKey);
  EXPECT_EQ(e.owner, "crochet");
  EXPECT_EQ(e.verdict, canal::kSuspect);
  EXPECT_FLOAT_EQ(e.weight, 0.9f);
  ASSERT_EQ(e.trace.size(), 3u);
  EXPECT_EQ(e.trace[0].key, "trace.hook_dropzone");
  EXPECT_EQ(e.trace[1].value, "3");
  EXPECT_EQ(e.trace[2].value, "a.exe (PID 1)");
  EXPECT_TRUE(e.trace[2].inferred);
  EXPECT_EQ(f.state.tables.soupcons.at(1).organs, (std::vector<std::string_view>{"crochet"}));

  ASSERT_TRUE(e.trace[0].node);
  const MeshNode& node = f.mesh.nodes[*e.trace[0].node];
  EXPECT_EQ(node.label, "crochet " + std::string(kHookKey));
  EXPECT_EQ(node.flags & (kFlagPerceived | kFlagProtected), kFlagPerceived | kFlagProtected);
  // Gathers the links leaving the hook's node in the order the mesh stores them, so the comparison
  // fixes targets, weights and order together.
  std::vector<std::pair<std::uint32_t, float>> out;
  for (std::size_t i = 0; i < f.mesh.links.size(); ++i) {
    if (f.mesh.links[i].from == *e.trace[0].node) out.emplace_back(f.mesh.links[i].to, f.mesh.link_weight[i]);
  }
  EXPECT_EQ(out,
            (std::vector<std::pair<std::uint32_t, float>>{
                {*f.state.hypotheses[kCredentialsSlot], 0.8f}, {*f.state.hypotheses[0], 0.6f}, {unit.index, 0.6f}}));

  feed({load(1), load(2), load(3)}, 10'200);
  EXPECT_TRUE(f.state.tables.crochets_modules.empty()) << "a reported module is never recorded again";
  EXPECT_TRUE(round().empty());
}

TEST_F(ModuleHooks, LoadsLeaveAfter1800TicksAndTheFirstLoaderIsTheEarliestLeft) {
  feed({load(1)}, 10'000);
  feed({load(2)}, 10'100);
  // 11'800 - 10'000 is exactly 1800, and a load that old leaves, so b.exe and c.exe make only two
  // programs.
  feed({load(3)}, 11'800);
  EXPECT_TRUE(round().empty()) << "the first load had aged out";
  // Pid 4 brings a.exe back as the third name. The load of tick 10'100 is 1750 ticks old and still
  // counts, which makes b.exe the earliest loader left.
  feed({load(4)}, 11'850);
  const auto events = round();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].trace[2].value, "b.exe (PID 2)");
}

TEST_F(ModuleHooks, TwoCandidatesInPathOrder) {
  const std::string zeta = "C:\\Users\\u\\Downloads\\zeta.dll";
  const std::string alpha = "C:\\Users\\u\\Downloads\\Alpha.dll";
  // zeta is loaded first each time, yet alpha must come out first: the order is that of the
  // lower-case paths, not of arrival.
  feed({load(1, zeta), load(1, alpha), load(2, zeta), load(2, alpha), load(3, zeta), load(3, alpha)}, 10'000);
  EXPECT_EQ(hook_candidates(f.state.tables.crochets_modules, f.state.tables.crochets_noms),
            (std::vector<HookCandidate>{{"c:\\users\\u\\downloads\\alpha.dll", "a.exe", 1, 3},
                                        {"c:\\users\\u\\downloads\\zeta.dll", "a.exe", 1, 3}}));
  EXPECT_EQ(f.state.tables.crochets_noms.size(), 2u);
}

TEST_F(ModuleHooks, MicrosoftModulesAreNotHooks) {
  organs::Signatures& signatures = f.state.tables.signatures;
  // Must equal read_in below: a reading of the current round excuses a load at once, an older one
  // would only hold it.
  signatures.round = 7;
  // Read this round: the loads are not recorded at all.
  signatures.cache[std::string(kHook)] = {.signer = "Microsoft Windows Publisher", .read_in = 7};
  feed({load(1), load(2), load(3)}, 10'000);
  EXPECT_TRUE(f.state.tables.crochets_modules.empty());
  EXPECT_FALSE(f.state.tables.drapeaux_modules.at(1).drop_zone);

  // Not read yet: recorded, and not judged before its first reading, which
  // finds Microsoft.
  const std::string other = "C:\\Users\\u\\Downloads\\ms.dll";
  f.system->signers[other] = "Microsoft Corporation";
  feed({load(1, other), load(2, other), load(3, other)}, 10'000);
  EXPECT_EQ(organs::queued_paths(signatures), (std::vector<std::string>{other}));
  EXPECT_TRUE(f.state.tables.drapeaux_modules.at(1).drop_zone);
  EXPECT_TRUE(round().empty());
  read_queued();
  EXPECT_TRUE(round().empty());
  // One check in all: asking again while the path was already queued added no second reading.
  EXPECT_EQ(f.system->signer_checks, (std::vector<std::string>{other}));
  EXPECT_TRUE(f.state.tables.crochets_noms.contains("c:\\users\\u\\downloads\\ms.dll")) << "judged";

  // Any other publisher is no excuse; the test is case-sensitive.
  const std::string third = "C:\\Users\\u\\Downloads\\x.dll";
  signatures.cache[third] = {.signer = "microsoft windows", .read_in = signatures.round};
  feed({load(1, third), load(2, third), load(3, third)}, 10'000);
  EXPECT_EQ(round().size(), 1u);
}

// A module the queue refused, its room full of files other decisions wait
// for, is not judged without its reading: it asks again each round, and once
// read, Microsoft's signer excuses it.
TEST_F(ModuleHooks, AModuleTheQueueRefusedWaitsForItsReadingAndAsksAgain) {
  organs::Signatures& signatures = f.state.tables.signatures;
  signatures.round = 7;
  for (std::size_t i = 0; i < kPublisherQueueLimit; ++i)
    queue_publisher_check(signatures, "C:\\Apps\\waited" + std::to_string(i) + ".exe");
  const std::string other = "C:\\Users\\u\\Downloads\\ms.dll";
  f.system->signers[other] = "Microsoft Corporation";
  feed({load(1, other), load(2, other), load(3, other)}, 10'000);
  EXPECT_FALSE(organs::asked_for(signatures, other)) << "refused: its room is full";
  EXPECT_TRUE(round().empty()) << "judged without its reading";
  signatures.pending.clear();  // the other files were read
  // The first round with room in the queue asks for the reading but still reports nothing, since
  // the file is read only by read_queued().
  EXPECT_TRUE(round().empty());
  EXPECT_TRUE(organs::asked_for(signatures, other)) << "asked for again";
  read_queued();
  EXPECT_TRUE(round().empty());
  EXPECT_TRUE(f.state.tables.crochets_noms.contains("c:\\users\\u\\downloads\\ms.dll")) << "judged";
}

// A Microsoft module in a drop zone, read once, then loaded rounds later: a
// reading since the loads tells whether the file is still the one found
// Microsoft's. Unchanged, its loaders take no drop-zone clue; replaced by
// unsigned bytes of the same size and times, the loads count as a hook.
TEST(ModuleHookReadings, AnOlderReadingExcusesLoadsOnlyWhileTheModuleIsTheSameFile) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced since its reading" : "unchanged");
    HookRounds t;
    organs::Signatures& signatures = t.f.state.tables.signatures;
    // Drops the unsigned reading that HookRounds put in, so that the first load meets a module
    // never read.
    signatures.cache.clear();
    t.f.system->signers[std::string(kHook)] = "Microsoft Corporation";
    signatures.round = 1;
    t.feed({load(1)}, 10'000);
    t.read_queued();
    ASSERT_TRUE(organs::found_microsoft(signatures.cache.at(std::string(kHook))));
    // The first load came before any reading, so it was recorded and begin() is valid here.
    const std::size_t recorded = t.f.state.tables.crochets_modules.begin()->second.loads.size();

    if (replaced) {
      t.f.system->signers.erase(std::string(kHook));
      t.f.system->contents[std::string(kHook)] = "unsigned bytes";
    }
    // Round 20 makes the reading of round 1 an old one: the next loads are held and the file is
    // asked for again.
    signatures.round = 20;
    t.feed({load(2), load(3)}, 10'100);
    t.read_queued();
    // Brings no new load; this call settles the held ones against the reading just made.
    t.feed({}, 10'200);
    const auto& flags = t.f.state.tables.drapeaux_modules;
    EXPECT_EQ(flags.at(2).drop_zone, replaced);
    EXPECT_EQ(flags.at(3).drop_zone, replaced);
    // Unchanged, only a.exe's load stays, one program. Replaced, the loads of b.exe and c.exe join
    // it, which makes three programs and the one event expected below.
    EXPECT_EQ(t.f.state.tables.crochets_modules.begin()->second.loads.size(), recorded + (replaced ? 2 : 0));
    EXPECT_EQ(t.round().size(), replaced ? 1u : 0u);
    EXPECT_TRUE(t.f.state.tables.chargements_retenus.empty());
  }
}

TEST_F(ModuleHooks, ModuleFlagsOfTheLoadingProcess) {
  organs::ModuleLoad elsewhere{"setup.tmp", "", "autre", 7, true};
  // Pids 7, 8 and 9 have no name in the facts. Loaders are counted by name, so these loads record
  // no hook, while the flags go by pid and are still set.
  feed({elsewhere, load(9), load(8, kHook, true)}, 10'000);
  const auto& flags = f.state.tables.drapeaux_modules;
  EXPECT_TRUE(flags.at(7).disguised);
  EXPECT_FALSE(flags.at(7).drop_zone);
  EXPECT_TRUE(flags.at(9).drop_zone) << "a process without a name keeps its flags";
  EXPECT_FALSE(flags.at(9).disguised);
  EXPECT_TRUE(flags.at(8).drop_zone && flags.at(8).disguised);
  EXPECT_TRUE(f.state.tables.crochets_modules.empty()) << "no named loader";
}

TEST_F(ModuleHooks, TheDropZoneTableIsEmptiedAt512) {
  // Each path is new and the tick stands still, so nothing leaves by age and the table fills to
  // exactly its limit.
  for (int i = 0; i < 512; ++i) feed({load(1, "C:\\Users\\u\\Downloads\\m" + std::to_string(i) + ".dll")}, 10'000);
  EXPECT_EQ(f.state.tables.modules_depot.size(), 512u);
  // The 513th path finds the table full: it is emptied whole, not trimmed of one entry, and only
  // the new module remains.
  feed({load(1)}, 10'000);
  EXPECT_EQ(f.state.tables.modules_depot,
            (std::map<std::string, std::string>{{std::string(kHookKey), std::string(kHook)}}));
}

TEST(TraceSections, LoadsAndConnectionsOfTheRoundAreJudgedInTheSamePass) {
  PerceptionFixture f;
  f.state.round.trace_channel = std::make_shared<organs::TraceChannel>();
  f.pass();  // the census round: what runs at start is recorded
  // Added after the census pass, so the three programs first appear in the same pass that takes
  // their loads, and must be named by then to count as loaders.
  for (std::uint32_t pid = 1; pid <= 3; ++pid) f.system->rows.push_back(row(pid, "p" + std::to_string(pid) + ".exe"));
  f.state.tables.signatures.cache[std::string(kHook)] = {.identity = organs::FileIdentity{1, 1, 1}};
  f.state.round.tracage_en_attente = {load(1), load(2), load(3), organs::Connection{1, 443, {93, 184, 216}}};
  f.pass();
  const auto keys = f.event_keys();
  EXPECT_TRUE(std::ranges::find(keys, "event.hook_injection") != keys.end());
  f.pass();
  const auto later = f.event_keys();
  EXPECT_TRUE(std::ranges::find(later, "event.flow_unknown") != later.end())
      << "p1.exe is a newcomer, unsigned once its file is read";
}

// A hook's first loader whose pid is given to another process: its loads
// count by its own name, and the hook tags no process for it. Either its last
// load reaches the reading that lists the newcomer, or it loaded, ended, and
// the hook was found later.
TEST(TraceSections, AHookTagsNoProcessThatTookItsFirstLoadersPid) {
  enum class Order { runs_on, load_with_the_newcomer, hook_after_the_newcomer };
  const struct {
    const char* name;
    Order order;
    const char* conclusion;  // the trace's first loader
    bool tagged;             // pid 3 tagged for the hook
  } cases[] = {
      {"the first loader runs on", Order::runs_on, "p3.exe (PID 3)", true},
      {"its last load comes with the reading that lists the newcomer", Order::load_with_the_newcomer, "p3.exe", false},
      {"the hook is found after the newcomer took its pid", Order::hook_after_the_newcomer, "p3.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PerceptionFixture f;
    f.state.round.trace_channel = std::make_shared<organs::TraceChannel>();
    f.pass();  // the census round: what runs at start is recorded
    for (std::uint32_t pid = 1; pid <= 3; ++pid) f.system->rows.push_back(row(pid, "p" + std::to_string(pid) + ".exe"));
    f.state.tables.signatures.cache[std::string(kHook)] = {.identity = organs::FileIdentity{1, 1, 1}};
    // Rows were added for pids 1 to 3, so index 2 is pid 3. The new creation time goes with the
    // new name to mark another process under the same pid.
    const auto give_pid_3_again = [&] {
      f.system->rows[2] = row(3, "notes.exe");
      f.system->rows[2].created = 2;
    };
    std::vector<canal::InboxEvent> hooks;
    // Collects over all later passes, so the count checked at the end covers a hook reported late
    // or twice.
    const auto pass = [&] {
      f.pass();
      for (const canal::InboxEvent& e : f.state.round_events)
        if (e.key == "event.hook_injection") hooks.push_back(e);
    };
    pass();
    switch (c.order) {
      case Order::runs_on:
        // Pid 3 loads first in all three orders, which makes p3.exe the first loader that the
        // trace must name.
        f.state.round.tracage_en_attente = {load(3), load(1), load(2)};
        pass();
        break;
      case Order::load_with_the_newcomer:
        // The row changes before the pass, so a single pass meets both the newcomer's row and the
        // old process's load.
        give_pid_3_again();
        f.state.round.tracage_en_attente = {load(3), load(1), load(2)};
        pass();
        break;
      case Order::hook_after_the_newcomer:
        // One load is no hook yet. The next pass lists notes.exe under pid 3, and only then do the
        // other two programs complete the hook, whose first loader has gone.
        f.state.round.tracage_en_attente = {load(3)};
        pass();
        give_pid_3_again();
        pass();
        f.state.round.tracage_en_attente = {load(1), load(2)};
        pass();
        break;
    }
    pass();
    ASSERT_EQ(hooks.size(), 1u);
    // The pid stands in the trace only while it still belongs to the first loader; otherwise the
    // name stands alone and notes.exe, now pid 3, must stay untagged.
    EXPECT_EQ(hooks[0].trace.back().value, c.conclusion);
    EXPECT_EQ(f.state.tables.soupcons.contains(3), c.tagged);
  }
}

}  // namespace
}  // namespace quorv::substrate
