// Every decision that waits for a program's signer, through the whole loop:
// whatever the order in which its facts and the reading of the program's file
// come, the decision ends as fixed below for its program, its user's presence
// and whether its process lived on. Its question, its journalled event, its
// hold and its suspect tag are looked at, not the waiting tables.
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "organs/firewall_events.hpp"
#include "perception/fake_watchers.hpp"
#include "perception/started_programs.hpp"
#include "substrate/ransom_road.hpp"

namespace quorv::substrate {
namespace {

using testing::RoadLoop;

constexpr std::uint32_t kPid = 4242;
constexpr const char* kProgram = "crypt.exe";
constexpr const char* kExe = "C:\\Apps\\crypt.exe";
constexpr std::uint32_t kOtherPid = 4343;  // a second program, in the rows about two
constexpr const char* kOther = "lock.exe";
constexpr const char* kOtherExe = "C:\\Apps\\lock.exe";
constexpr const char* kTaker = "notes.exe";  // takes the pid of a process that ended
constexpr const char* kEditor = "code.exe";  // signed by its known publisher: a trusted reference program
constexpr std::uint32_t kFirstSorter = 5000;
constexpr int kStaleSweeps = 64;

// The order of a decision's facts and of its program's reading, by round.
enum class Order {
  reading_first,    // the file is read before the facts come
  with_start,       // the facts come in the round the program is met, the reading next round
  same_round,       // the facts come in the round the reading comes
  reading_next,     // the facts come a round before the reading
  reading_later,    // the facts come four rounds before the reading
  reading_never,    // the reading never finishes
  process_ends,     // the facts come, the process ends, then the reading comes
  pid_given_again,  // the facts come, the process ends and its pid names another program, then the reading comes
};

// Whether the process the decision is about ended before its reading came.
bool ends(Order order) { return order == Order::process_ends || order == Order::pid_given_again; }

const char* order_name(Order order) {
  switch (order) {
    case Order::reading_first: return "reading first";
    case Order::with_start: return "facts with the program's start";
    case Order::same_round: return "facts in the reading's round";
    case Order::reading_next: return "reading a round after the facts";
    case Order::reading_later: return "reading four rounds after the facts";
    case Order::reading_never: return "reading never finishes";
    case Order::process_ends: return "process ends during the wait";
    case Order::pid_given_again: return "pid given to another program during the wait";
  }
  return "";
}

// The rounds from the facts to the reading, in an order that reads after the facts.
std::optional<std::uint64_t> reading_after_facts(Order order) {
  switch (order) {
    case Order::with_start: return 1;
    case Order::reading_next: return 1;
    case Order::reading_later: return 4;
    case Order::process_ends:
    case Order::pid_given_again: return 2;
    case Order::same_round: return 0;
    case Order::reading_first:
    case Order::reading_never: break;
  }
  return std::nullopt;
}

// What a decision ended in, as the user and the journal see it.
struct Outcome {
  std::vector<std::string> events;     // the decision's journalled events, "key detail"
  std::vector<std::string> questions;  // "reason program", once a round the loop asked about a program
  std::set<std::string> tags;          // "program organ", the organs its suspect entry named at any tick
  std::set<std::string> held;          // the programs held at the end

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "{events " << ::testing::PrintToString(o.events) << ", questions " << ::testing::PrintToString(o.questions)
       << ", tags " << ::testing::PrintToString(o.tags) << ", held " << ::testing::PrintToString(o.held) << "}";
}

// The whole loop with the program `crypt.exe` (or the row's own program, and
// `lock.exe` when a row runs it), unsigned, and the firewall's log.
struct WaitLoop : RoadLoop {
  explicit WaitLoop(const std::string& name) : RoadLoop(name) {
    s.state.round.watchers = watchers;
    log_firewall_change(10);  // where the log stands when the guard starts
    system->rows.push_back(row(10, "explorer.exe"));
  }

  std::string exe() const { return "C:\\Apps\\" + program; }
  void appear(std::uint32_t pid, const std::string& name) {
    run_program(pid, name);
    platform.running[pid].alive = true;
  }
  void appear() { appear(kPid, program); }
  void end() {
    std::erase_if(system->rows, [](const organs::ProcessTableEntry& e) { return e.pid == kPid; });
    platform.running[kPid].alive = false;
  }
  // Another program starts under the pid at once: the process table lists
  // it, with its own creation time, from one reading to the next.
  void give_pid_again() {
    end();
    organs::ProcessTableEntry taker = row(kPid, kTaker);
    taker.created = 2;
    system->rows.push_back(taker);
    platform.running[kPid] = {.image = taker.exe};
  }
  void send(const organs::TraceEvent& record) { ASSERT_TRUE(trace->try_send(record)); }
  void log_firewall_change(std::uint64_t record) {
    auto& events = watchers->events.channels[std::string(organs::kFirewallChannel)];
    events.insert(events.begin(), "<Event><System><EventID>2004</EventID><EventRecordID>" + std::to_string(record) +
                                      "</EventRecordID></System><EventData><Data Name='RuleName'>Ouverture</Data>"
                                      "<Data Name='Direction'>1</Data><Data Name='ModifyingApplication'>" +
                                      std::string(kExe) + "</Data></EventData></Event>");
  }

  // Ticks until the perception pass has run `n` more times, noting in
  // `outcome` the journalled events of `keys`, the questions and the tag `tag`;
  // a press is made once the pass reaches `press_at`.
  void rounds(std::uint64_t n) {
    const std::uint64_t until = s.state.tables.signatures.round + n;
    for (int tick = 0; s.state.tables.signatures.round < until; ++tick) {
      ASSERT_LT(tick, 100000) << "the perception pass stopped";
      if (press_at && s.state.tables.signatures.round >= *press_at) {
        shared.request_distress();
        press_at.reset();
      }
      ticks(1);
      if (!read_round && s.state.tables.signatures.cache.contains(exe())) read_round = s.state.tables.signatures.round;
      for (const RecentEvent& e : s.journal.recent_events)
        if (std::ranges::find(keys, e.event.key) != keys.end() &&
            (e.event.detail.starts_with(program) || e.event.detail.starts_with(kOther)))
          outcome.events.push_back(std::string(e.event.key) + " " + e.event.detail);
      s.journal.recent_events.clear();  // the journal keeps the newest only: each is looked at once
      // A question whose process ended has no pid: it is still asked, by name.
      for (const Question& q : s.state.round.round_questions)
        if ((!q.pid && q.reason != "ask.distress") || q.pid == kPid || q.pid == kOtherPid)
          outcome.questions.push_back(std::string(q.reason) + " " + q.name);
      for (const auto& [pid, name] : {std::pair<std::uint32_t, std::string>{kPid, program}, {kOtherPid, kOther}})
        if (const auto entry = s.state.tables.soupcons.find(pid); entry != s.state.tables.soupcons.end())
          for (std::string_view organ : entry->second.organs)
            if (organ == tag) outcome.tags.insert(entry->second.name + " " + std::string(organ));
    }
  }

  // `count` programs each sweep 60 photos, opening each twice, while the user
  // works: strong sweeps that lose nothing. Returns once they all ended.
  void stale_sweeps(int count) {
    const auto idle = system->local.idle_ms;
    system->local.idle_ms = 1000;
    for (int i = 0; i < count; ++i) {
      for (int photo = 0; photo < 60; ++photo)
        for (int pass = 0; pass < 2; ++pass)
          send(organs::FileEvent{
              "c:\\users\\u\\pictures\\p" + std::to_string(photo % 3) + "\\img" + std::to_string(photo) + ".jpg",
              kFirstSorter + static_cast<std::uint32_t>(i), false});
      ticks(1);
    }
    const StateTables& t = s.state.tables;
    const auto swept = [&](int i) {
      return std::ranges::find(t.rafales_dites, kFirstSorter + static_cast<std::uint32_t>(i)) != t.rafales_dites.end();
    };
    for (int tick = 0; tick < 20000 && !swept(count - 1); ++tick) ticks(1);
    ASSERT_TRUE(swept(count - 1));
    for (int tick = 0; tick < 20000 && !t.rafales_processus.empty(); ++tick) ticks(1);
    ASSERT_TRUE(t.rafales_processus.empty());
    system->local.idle_ms = idle;
  }

  std::shared_ptr<FakeWatchers> watchers = std::make_shared<FakeWatchers>();
  std::string program = kProgram;
  Outcome outcome;
  std::optional<std::uint64_t> read_round;  // the round the program's file was read in
  std::optional<std::uint64_t> press_at;    // the round a distress press is made in
  std::vector<std::string_view> keys;
  std::string_view tag;
};

// One decision: whether it is judged with the user present too, what starts
// the program's story, the facts that make the decision, what it journals,
// the organ it tags, its signer's wait, what runs before the guard starts,
// and what it ends in for each order and presence.
// `prepare` runs the rounds until the next one takes the facts.
struct Decision {
  const char* name;
  bool judged_when_present;
  std::function<void(WaitLoop&)> at_start;
  std::function<void(WaitLoop&)> prepare;
  std::function<void(WaitLoop&)> facts;
  std::vector<std::string_view> events;
  std::string_view tag;
  std::uint64_t wait_rounds;
  std::function<void(WaitLoop&)> before_guard;
  std::function<Outcome(Order, bool away)> expected;
  std::string program = kProgram;
  // Whether a press freezes the programs it tags in every order; not so for a
  // program whose sweep the reading excuses: while it waits it is frozen.
  bool press_freezes_tagged = true;
  // Runs once the guard's first rounds are past, before the program starts.
  std::function<void(WaitLoop&)> before_program = [](WaitLoop&) {};
};

Outcome run(const Decision& d, Order order, bool away, const std::string& folder,
            std::optional<std::uint64_t> press_after_facts = std::nullopt) {
  WaitLoop loop(folder);
  loop.keys = d.events;
  loop.tag = d.tag;
  loop.program = d.program;
  loop.system->local.idle_ms = away ? 10 * 60 * 1000 : 1000;
  d.before_guard(loop);
  // The guard's first rounds, until the firewall's log is read where it stands
  // and the files of the programs already running are read.
  for (int round = 0; round < 40 && !loop.s.state.firewall_last_record; ++round) loop.rounds(1);
  EXPECT_TRUE(loop.s.state.firewall_last_record);
  EXPECT_TRUE(loop.s.state.tables.signatures.cache.contains("C:\\Apps\\explorer.exe"));
  d.before_program(loop);
  loop.system->publisher_still_reading = order != Order::reading_first;
  std::uint64_t facts_round = 0;  // the round that takes the facts
  const auto give_facts = [&] {
    d.prepare(loop);
    d.facts(loop);
    facts_round = loop.s.state.tables.signatures.round + 1;
    if (press_after_facts) loop.press_at = facts_round + *press_after_facts;
  };
  const auto reading_comes = [&] { loop.system->publisher_still_reading = false; };
  loop.appear();
  d.at_start(loop);
  if (order == Order::with_start) give_facts();
  loop.rounds(1);  // the program is met, its file's reading starts
  switch (order) {
    case Order::reading_first:
      for (int round = 0; round < 10 && !loop.read_round; ++round) loop.rounds(1);
      give_facts();
      break;
    case Order::with_start: reading_comes(); break;
    case Order::same_round:
      give_facts();
      reading_comes();
      break;
    case Order::reading_next:
      give_facts();
      loop.rounds(1);
      reading_comes();
      break;
    case Order::reading_later:
      give_facts();
      loop.rounds(4);
      reading_comes();
      break;
    case Order::reading_never: give_facts(); break;
    case Order::process_ends:
    case Order::pid_given_again:
      give_facts();
      loop.rounds(1);
      if (order == Order::process_ends)
        loop.end();
      else
        loop.give_pid_again();
      loop.rounds(1);
      reading_comes();
      break;
  }
  loop.rounds(d.wait_rounds + 20);
  EXPECT_FALSE(loop.press_at) << "the press was made";
  // The row's order was kept: its reading came in the round meant.
  if (order == Order::reading_first) {
    EXPECT_TRUE(loop.read_round && *loop.read_round < facts_round);
  } else {
    const std::optional<std::uint64_t> after = reading_after_facts(order);
    EXPECT_EQ(loop.read_round, after ? std::optional(facts_round + *after) : std::nullopt);
  }
  for (const auto& [pid, program] : {std::pair<std::uint32_t, std::string>{kPid, d.program}, {kOtherPid, kOther}})
    if (loop.platform.running[pid].suspended ||
        std::ranges::any_of(loop.s.state.holding.holds, [pid](const auto& h) { return h.pid == pid; }))
      loop.outcome.held.insert(program);
  // Two programs' decisions come in the order their facts and readings came.
  std::ranges::sort(loop.outcome.events);
  std::ranges::sort(loop.outcome.questions);
  return loop.outcome;
}

void nothing(WaitLoop&) {}

std::vector<std::string> sorted(std::vector<std::string> items) {
  std::ranges::sort(items);
  return items;
}

// A sweep of `programs` (those whose process lived on, `running`): journalled;
// with the user away, also raised, asked about by name, tagged and held where
// its process runs.
Outcome sweep_outcome(const std::vector<std::string>& programs, const std::set<std::string>& running, bool away) {
  Outcome o;
  for (const std::string& program : programs) {
    o.events.push_back("event.burst_spread_only " + program);
    if (!away) continue;
    o.events.push_back("event.encryption_burst " + program);
    o.questions.push_back("ask.encryption_burst " + program);
    if (!running.contains(program)) continue;
    o.tags.insert(program + " fichiers");
    o.held.insert(program);
  }
  o.events = sorted(o.events);
  o.questions = sorted(o.questions);
  return o;
}

Outcome one_sweep(Order order, bool away) {
  return sweep_outcome({kProgram}, ends(order) ? std::set<std::string>{} : std::set<std::string>{kProgram}, away);
}
Outcome two_sweeps(Order order, bool away) {
  return sweep_outcome({kProgram, kOther},
                       ends(order) ? std::set<std::string>{kOther} : std::set<std::string>{kProgram, kOther}, away);
}

void sweep(WaitLoop& l) { l.encrypt(kPid, 120); }
void two_sweep(WaitLoop& l) {
  l.encrypt(kPid, 120);
  l.encrypt(kOtherPid, 120, "l");
}
const std::vector<std::string_view> kSweepEvents = {"event.encryption_burst", "event.burst_spread_only"};

const std::vector<Decision>& decisions() {
  static const std::vector<Decision> all = {
      // With the user present the sweep is journalled, not asked about.
      {"sweep that renames 120 documents", true, nothing, nothing, sweep, kSweepEvents, "fichiers",
       kUrgentSignerWaitRounds, nothing, one_sweep},
      // Two programs sweeping in the same rounds, met together: both
      // readings come first, or both wait.
      {"two programs sweeping", true, [](WaitLoop& l) { l.appear(kOtherPid, kOther); }, nothing, two_sweep,
       kSweepEvents, "fichiers", kUrgentSignerWaitRounds, nothing, two_sweeps},
      // The second program runs since the guard's start: its reading is in,
      // the first's comes in the row's order.
      {"two programs sweeping, one read before", true, nothing,
       [](WaitLoop& l) { EXPECT_TRUE(l.s.state.tables.signatures.cache.contains(kOtherExe)); }, two_sweep, kSweepEvents,
       "fichiers", kUrgentSignerWaitRounds, [](WaitLoop& l) { l.appear(kOtherPid, kOther); }, two_sweeps},
      // 64 programs swept while the user worked, their sweeps over before the
      // encryptor's: none of their questions is left to raise, and nothing
      // turns the encryptor's away.
      {"sweep after 64 stale sweeps", true, nothing, nothing, sweep, kSweepEvents, "fichiers", kUrgentSignerWaitRounds,
       [](WaitLoop& l) {
         for (int i = 0; i < kStaleSweeps; ++i)
           l.appear(kFirstSorter + static_cast<std::uint32_t>(i), "tri" + std::to_string(i) + ".exe");
       },
       one_sweep, kProgram, true, [](WaitLoop& l) { l.stale_sweeps(kStaleSweeps); }},
      // A trusted reference program: its signer, whenever it comes, excuses
      // its sweep; a wait that ends without it concludes an unsigned
      // program's.
      {"signed editor's sweep", true, nothing, nothing, sweep, kSweepEvents, "fichiers", kUrgentSignerWaitRounds,
       [](WaitLoop& l) { l.system->signers["C:\\Apps\\code.exe"] = "Microsoft Corporation"; },
       [](Order order, bool away) {
         return order == Order::reading_never ? sweep_outcome({kEditor}, {kEditor}, away)
                                              : Outcome{.events = {"event.burst_spread_only " + std::string(kEditor)}};
       },
       kEditor, false},
      // The user answered earlier in this run that this program's sweeps
      // are his: whatever its signer, it is not asked about again.
      {"consented program's sweep", true, nothing, nothing, sweep, kSweepEvents, "fichiers", kUrgentSignerWaitRounds,
       [](WaitLoop& l) { l.s.state.tables.accords_programmes.emplace("crypt.exe", "c:\\apps\\crypt.exe"); },
       [](Order, bool) { return Outcome{.events = {"event.burst_spread_only crypt.exe"}}; }, kProgram, false},
      {"decoy question",
       true,
       nothing,
       nothing,
       [](WaitLoop& l) {
         l.send(organs::WatchedFileTouched{kPid, 0});
         l.send(organs::WatchedFileTouched{kPid, 3});
       },
       {"event.decoy_selective"},
       "leurre",
       kUrgentSignerWaitRounds,
       nothing,
       [](Order order, bool) {
         // Tagged when reported, before its process ended; asked by name.
         Outcome o{.events = {"event.decoy_selective crypt.exe"},
                   .questions = {"ask.decoy_selective crypt.exe"},
                   .tags = {"crypt.exe leurre"}};
         if (!ends(order)) o.held = {kProgram};
         return o;
       }},
      // A newcomer is a program whose start the trace reported.
      {"newcomer's outgoing flow",
       true,
       [](WaitLoop& l) {
         l.send(organs::ProcessStart{kProgram, kPid, 10});
       },
       nothing,
       [](WaitLoop& l) {
         l.send(organs::Connection{kPid, 4444, {203, 0, 113}});
       },
       {"event.flow_unknown"},
       "flux",
       kSignerWaitRounds,
       nothing,
       [](Order order, bool) {
         Outcome o{.events = {"event.flow_unknown crypt.exe (4444)"}};
         if (!ends(order)) o.tags = {"crypt.exe flux"};
         return o;
       }},
      // Its start comes with a disguised module loaded from a drop zone.
      {"started program's suspect",
       true,
       nothing,
       nothing,
       [](WaitLoop& l) {
         l.send(organs::ModuleLoad{.name = "x.dll",
                                   .path = "c:\\users\\u\\appdata\\local\\temp\\x.dll",
                                   .zone = "depot",
                                   .pid = kPid,
                                   .disguised = true});
         l.send(organs::ProcessStart{kProgram, kPid, 10});
       },
       {"event.unusual_regime"},
       "processus",
       kSuspectWaitRounds,
       nothing,
       [](Order order, bool) {
         Outcome o{.events = {"event.unusual_regime crypt.exe (PID 4242)"}};
         if (!ends(order)) o.tags = {"crypt.exe processus"};
         return o;
       }},
      // The log is read every 20 rounds: the change comes just before a reading.
      // With the user present, an inbound rule added by a program met before
      // is one clue, not reported.
      {"firewall change",
       false,
       nothing,
       [](WaitLoop& l) {
         while (l.s.state.round.perception.countdowns.firewall > 1) l.rounds(1);
       },
       [](WaitLoop& l) { l.log_firewall_change(11); },
       {"event.firewall_opened", "event.firewall_changed"},
       "",
       kSignerWaitRounds,
       nothing,
       [](Order, bool) { return Outcome{.events = {"event.firewall_opened crypt.exe / Ouverture"}}; }},
  };
  return all;
}

constexpr Order kOrders[] = {Order::reading_first, Order::with_start,    Order::same_round,   Order::reading_next,
                             Order::reading_later, Order::reading_never, Order::process_ends, Order::pid_given_again};

TEST(SignerOrder, EveryWaitingDecisionEndsAsFixedForItsProgramInEveryOrder) {
  int folder = 0;
  for (const Decision& d : decisions()) {
    for (const bool away : {true, false}) {
      if (!away && !d.judged_when_present) continue;
      SCOPED_TRACE(std::string(d.name) + (away ? ", user away" : ", user present"));
      for (const Order order : kOrders) {
        SCOPED_TRACE(order_name(order));
        EXPECT_EQ(run(d, order, away, "ordre" + std::to_string(folder++)), d.expected(order, away));
      }
    }
  }
}

// The user at the keyboard presses distress in the round after the facts:
// every program the decision accuses is frozen, whether its decision still
// waits for its signer, was taken, or waits for hyp.rancon.
TEST(SignerOrder, APressFreezesTheAccusedProgramsInEveryOrder) {
  int folder = 0;
  for (const Decision& d : decisions()) {
    if (!d.press_freezes_tagged) continue;
    SCOPED_TRACE(d.name);
    for (const Order order : kOrders) {
      if (ends(order)) continue;
      SCOPED_TRACE(order_name(order));
      std::set<std::string> accused;
      for (const std::string& tagged : d.expected(order, true).tags) accused.insert(tagged.substr(0, tagged.find(' ')));
      EXPECT_EQ(run(d, order, false, "presse" + std::to_string(folder++), 1).held, accused);
    }
  }
}

}  // namespace
}  // namespace quorv::substrate
