// Every decision that waits for a program's signer, through the whole loop:
// whatever the order in which its facts and the reading of the program's file
// come, the decision ends as it does when the reading came first. Its
// question, its journalled event, its hold and its suspect tag are looked at,
// not the waiting tables.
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

// The order of a decision's facts and of its program's reading, by round.
enum class Order {
  reading_first,  // the file is read before the facts come
  with_start,     // the facts come in the round the program is met, the reading next round
  same_round,     // the facts come in the round the reading comes
  reading_next,   // the facts come a round before the reading
  reading_later,  // the facts come four rounds before the reading
  reading_never,  // the reading never finishes
  process_ends,   // the facts come, the process ends, then the reading comes
};

const char* order_name(Order order) {
  switch (order) {
    case Order::reading_first: return "reading first";
    case Order::with_start: return "facts with the program's start";
    case Order::same_round: return "facts in the reading's round";
    case Order::reading_next: return "reading a round after the facts";
    case Order::reading_later: return "reading four rounds after the facts";
    case Order::reading_never: return "reading never finishes";
    case Order::process_ends: return "process ends during the wait";
  }
  return "";
}

// The rounds from the facts to the reading, in an order that reads after the facts.
std::optional<std::uint64_t> reading_after_facts(Order order) {
  switch (order) {
    case Order::with_start: return 1;
    case Order::reading_next: return 1;
    case Order::reading_later: return 4;
    case Order::process_ends: return 2;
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

// The whole loop with the program `crypt.exe` (and `lock.exe` when a row
// runs it), unsigned, and the firewall's log.
struct WaitLoop : RoadLoop {
  explicit WaitLoop(const std::string& name) : RoadLoop(name) {
    s.state.round.watchers = watchers;
    log_firewall_change(10);  // where the log stands when the guard starts
    system->rows.push_back(row(10, "explorer.exe"));
  }

  void appear(std::uint32_t pid = kPid, const char* name = kProgram) {
    run_program(pid, name);
    platform.running[pid].alive = true;
  }
  void end() {
    std::erase_if(system->rows, [](const organs::ProcessTableEntry& e) { return e.pid == kPid; });
    platform.running[kPid].alive = false;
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
  // `outcome` the journalled events of `keys`, the questions and the tag `tag`.
  void rounds(std::uint64_t n) {
    const std::uint64_t until = s.state.tables.signatures.round + n;
    for (int tick = 0; s.state.tables.signatures.round < until; ++tick) {
      ASSERT_LT(tick, 100000) << "the perception pass stopped";
      ticks(1);
      if (!read_round && s.state.tables.signatures.cache.contains(kExe)) read_round = s.state.tables.signatures.round;
      for (const RecentEvent& e : s.journal.recent_events)
        if (std::ranges::find(keys, e.event.key) != keys.end())
          outcome.events.push_back(std::string(e.event.key) + " " + e.event.detail);
      s.journal.recent_events.clear();  // the journal keeps the newest only: each is looked at once
      // A question whose process ended has no pid: it is still asked, by name.
      for (const Question& q : s.state.round.round_questions)
        if (!q.pid || q.pid == kPid || q.pid == kOtherPid)
          outcome.questions.push_back(std::string(q.reason) + " " + q.name);
      for (const auto& [pid, program] : {std::pair{kPid, kProgram}, std::pair{kOtherPid, kOther}})
        if (const auto entry = s.state.tables.soupcons.find(pid); entry != s.state.tables.soupcons.end())
          for (std::string_view organ : entry->second.organs)
            if (organ == tag) outcome.tags.insert(std::string(program) + " " + std::string(organ));
    }
  }

  std::shared_ptr<FakeWatchers> watchers = std::make_shared<FakeWatchers>();
  Outcome outcome;
  std::optional<std::uint64_t> read_round;  // the round the program's file was read in
  std::vector<std::string_view> keys;
  std::string_view tag;
};

// One decision: whether it is judged with the user present too, what starts
// the program's story, the facts that make the decision, what it journals,
// what it asks when the user is away, the organ it tags, its signer's wait,
// what runs before the guard starts and the programs the decision is about.
// `prepare` runs the rounds until the next one takes the facts.
struct Decision {
  const char* name;
  bool judged_when_present;
  std::function<void(WaitLoop&)> at_start;
  std::function<void(WaitLoop&)> prepare;
  std::function<void(WaitLoop&)> facts;
  std::vector<std::string_view> events;
  std::string_view question;
  std::string_view tag;
  std::uint64_t wait_rounds;
  std::function<void(WaitLoop&)> before_guard = [](WaitLoop&) {};
  std::vector<std::string> programs = {kProgram};
};

Outcome run(const Decision& d, Order order, bool away, const std::string& folder) {
  WaitLoop loop(folder);
  loop.keys = d.events;
  loop.tag = d.tag;
  loop.system->local.idle_ms = away ? 10 * 60 * 1000 : 1000;
  d.before_guard(loop);
  // The guard's first rounds, until the firewall's log is read where it stands
  // and the files of the programs already running are read.
  for (int round = 0; round < 40 && !loop.s.state.firewall_last_record; ++round) loop.rounds(1);
  EXPECT_TRUE(loop.s.state.firewall_last_record);
  EXPECT_TRUE(loop.s.state.tables.signatures.cache.contains("C:\\Apps\\explorer.exe"));
  loop.system->publisher_still_reading = order != Order::reading_first;
  std::uint64_t facts_round = 0;  // the round that takes the facts
  const auto give_facts = [&] {
    d.prepare(loop);
    d.facts(loop);
    facts_round = loop.s.state.tables.signatures.round + 1;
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
      give_facts();
      loop.rounds(1);
      loop.end();
      loop.rounds(1);
      reading_comes();
      break;
  }
  loop.rounds(d.wait_rounds + 20);
  // The row's order was kept: its reading came in the round meant.
  if (order == Order::reading_first) {
    EXPECT_TRUE(loop.read_round && *loop.read_round < facts_round);
  } else {
    const std::optional<std::uint64_t> after = reading_after_facts(order);
    EXPECT_EQ(loop.read_round, after ? std::optional(facts_round + *after) : std::nullopt);
  }
  for (const auto& [pid, program] : {std::pair{kPid, kProgram}, std::pair{kOtherPid, kOther}})
    if (loop.platform.running[pid].suspended ||
        std::ranges::any_of(loop.s.state.holding.holds, [pid](const auto& h) { return h.pid == pid; }))
      loop.outcome.held.insert(program);
  // Two programs' decisions come in the order their facts and readings came.
  std::ranges::sort(loop.outcome.events);
  std::ranges::sort(loop.outcome.questions);
  return loop.outcome;
}

void nothing(WaitLoop&) {}

const std::vector<Decision>& decisions() {
  static const std::vector<Decision> all = {
      // With the user present the sweep is journalled, not asked about.
      {"sweep that renames 120 documents",
       true,
       nothing,
       nothing,
       [](WaitLoop& l) { l.encrypt(kPid, 120); },
       {"event.encryption_burst", "event.burst_spread_only"},
       "ask.encryption_burst",
       "fichiers",
       kUrgentSignerWaitRounds},
      // Two programs sweeping in the same rounds, met together: both
      // readings come first, or both wait.
      {"two programs sweeping",
       true,
       [](WaitLoop& l) { l.appear(kOtherPid, kOther); },
       nothing,
       [](WaitLoop& l) {
         l.encrypt(kPid, 120);
         l.encrypt(kOtherPid, 120, "l");
       },
       {"event.encryption_burst", "event.burst_spread_only"},
       "ask.encryption_burst",
       "fichiers",
       kUrgentSignerWaitRounds,
       [](WaitLoop&) {},
       {kProgram, kOther}},
      // The second program runs since the guard's start: its reading is in,
      // the first's comes in the row's order.
      {"two programs sweeping, one read before",
       true,
       nothing,
       [](WaitLoop& l) { EXPECT_TRUE(l.s.state.tables.signatures.cache.contains(kOtherExe)); },
       [](WaitLoop& l) {
         l.encrypt(kPid, 120);
         l.encrypt(kOtherPid, 120, "l");
       },
       {"event.encryption_burst", "event.burst_spread_only"},
       "ask.encryption_burst",
       "fichiers",
       kUrgentSignerWaitRounds,
       [](WaitLoop& l) { l.appear(kOtherPid, kOther); },
       {kProgram, kOther}},
      {"decoy question",
       true,
       nothing,
       nothing,
       [](WaitLoop& l) {
         l.send(organs::WatchedFileTouched{kPid, 0});
         l.send(organs::WatchedFileTouched{kPid, 3});
       },
       {"event.decoy_selective"},
       "ask.decoy_selective",
       "leurre",
       kUrgentSignerWaitRounds},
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
       "",
       "flux",
       kSignerWaitRounds},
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
       "",
       "processus",
       kSuspectWaitRounds},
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
       "",
       kSignerWaitRounds},
  };
  return all;
}

constexpr Order kOrders[] = {Order::reading_first, Order::with_start,    Order::same_round,  Order::reading_next,
                             Order::reading_later, Order::reading_never, Order::process_ends};

TEST(SignerOrder, EveryWaitingDecisionEndsAsWhenTheReadingCameFirst) {
  int folder = 0;
  for (const Decision& d : decisions()) {
    for (const bool away : {true, false}) {
      if (!away && !d.judged_when_present) continue;
      SCOPED_TRACE(std::string(d.name) + (away ? ", user away" : ", user present"));
      Outcome first;
      for (const Order order : kOrders) {
        SCOPED_TRACE(order_name(order));
        Outcome outcome = run(d, order, away, "ordre" + std::to_string(folder++));
        if (order == Order::reading_first) {
          first = outcome;
          EXPECT_FALSE(first.events.empty()) << "the decision is journalled";
          if (away) {
            std::vector<std::string> asked;
            std::set<std::string> held;
            for (const std::string& program : d.programs) {
              if (d.question.empty()) continue;
              asked.push_back(std::string(d.question) + " " + program);
              held.insert(program);
              EXPECT_NE(std::ranges::find(first.events, std::string(d.events.front()) + " " + program),
                        first.events.end())
                  << program;
            }
            EXPECT_EQ(first.questions, asked);
            EXPECT_EQ(first.held, held);
          }
          continue;
        }
        Outcome expected = first;
        if (order == Order::process_ends) {
          expected.held.erase(kProgram);  // nothing is left to hold
          expected.tags = outcome.tags;   // the suspects are the running processes
        }
        EXPECT_EQ(outcome, expected);
      }
    }
  }
}

}  // namespace
}  // namespace quorv::substrate
