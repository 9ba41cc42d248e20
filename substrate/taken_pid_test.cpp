// A process's last records (its file sweep, a decoy touch, a connection, the
// console's report of it as the clipboard's owner) can reach the pass whose
// reading lists another process under its pid, or none. Through the whole
// loop they are judged by the name of the process that made them, and no
// question, tag, hold or freeze lands on the process that took the pid. The
// same records of a process that still runs accuse it as ever, and an
// encryptor that takes a pid given again is still asked about and held.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "organs/canaries.hpp"
#include "organs/trace_callbacks.hpp"
#include "substrate/ransom_road.hpp"

namespace quorv::substrate {
namespace {

using testing::RoadLoop;

constexpr std::uint32_t kPid = 4040;
constexpr const char* kNewcomer = "notes.exe";
constexpr const char* kSignedNewcomer = "code.exe";  // signed by its known publisher: a trusted reference program

enum class Kind { sweep, decoy, flow, clip };
enum class Order {
  same_reading,             // the reading that first lists the newcomer comes with the records
  same_reading_with_start,  // the same, the trace giving the newcomer's start after the records
  after_a_gap,              // the records come with a reading without the pid, the newcomer with the next
  signed_newcomer,          // as in the same reading, the newcomer a trusted reference program
  two_readings_later,       // as after a gap, the newcomer two readings after the records
  still_runs,               // the process that made the records runs on, no other takes its pid
};

const char* order_name(Order order) {
  switch (order) {
    case Order::same_reading: return "newcomer listed in the same reading";
    case Order::same_reading_with_start: return "newcomer listed in the same reading, its start record after";
    case Order::after_a_gap: return "newcomer listed after a reading without the pid";
    case Order::signed_newcomer: return "signed newcomer listed in the same reading";
    case Order::two_readings_later: return "newcomer listed two readings later";
    case Order::still_runs: return "the process runs on";
  }
  return "";
}

// The process that makes the records, the records' journalled event and its
// detail, and what lands on it while it runs: a question, a tag, a hold (of
// the question, or of the press), a press's freeze.
struct KindRow {
  Kind kind;
  const char* former;
  const char* key;
  std::string detail;
  std::set<std::string> accused_while_running;
};

const KindRow kKinds[] = {
    {Kind::sweep,
     "crypt.exe",
     "event.burst_spread_only",
     "crypt.exe",
     {"ask.encryption_burst", "tag fichiers", "held", "suspended", "frozen"}},
    {Kind::decoy,
     "sonde.exe",
     "event.decoy_selective",
     "sonde.exe",
     {"ask.decoy_selective", "tag leurre", "held", "suspended", "frozen"}},
    {Kind::flow,
     "nouveau.exe",
     "event.flow_unknown",
     "nouveau.exe (4444)",
     {"tag flux", "held", "suspended", "frozen"}},
    {Kind::clip,
     "espion.exe",
     "event.clip_rewritten",
     "espion.exe",
     {"tag presse-papier", "held", "suspended", "frozen"}},
};

// What the loop made of the records, as the user and the journal see it.
struct Outcome {
  std::vector<std::string> events;     // "key detail" of the row's event, each time journalled
  std::vector<std::string> questions;  // "reason name", once a round the loop asked; " (no process)" without a pid
  std::set<std::string> accused;       // what landed on the pid: a question, a tag, a hold, a freeze, the report
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "{events " << ::testing::PrintToString(o.events) << ", questions " << ::testing::PrintToString(o.questions)
       << ", accused " << ::testing::PrintToString(o.accused) << "}";
}

struct TakenPid : RoadLoop {
  explicit TakenPid(const std::string& folder) : RoadLoop(folder) {
    s.state.round.report_folder = this->folder / "Quorvane";
    system->rows.push_back(row(4, "System", std::nullopt));  // a table is never empty
    system->signers["C:\\Apps\\" + std::string(kSignedNewcomer)] = "Microsoft Corporation";
  }


  // Ticks until the pass has read the table `n` more times, noting what the
  // loop made of the pid.
  void rounds(std::uint64_t n) {
    const std::uint64_t until = reading() + n;
    for (int tick = 0; reading() < until; ++tick) {
      ASSERT_LT(tick, 100000) << "the perception pass stopped";
      ticks(1);
      look();
    }
  }

  void look() {
    for (const RecentEvent& e : s.journal.recent_events) {
      if (std::ranges::find(keys, e.event.key) == keys.end()) continue;
      outcome.events.push_back(std::string(e.event.key) + " " + e.event.detail);
      // A hook's event names its module: its first loader is its conclusion.
      for (const canal::TraceStep& step : e.event.trace)
        if (step.key == "trace.hook_conclusion") outcome.events.push_back("hook first loaded by " + step.value);
    }
    s.journal.recent_events.clear();  // the journal keeps the newest only: each is looked at once
    for (const Question& q : s.state.round.round_questions) {
      if (q.reason == "ask.distress") continue;
      outcome.questions.push_back(std::string(q.reason) + " " + q.name + (q.pid ? "" : " (no process)"));
      if (q.pid == kPid) outcome.accused.insert(std::string(q.reason));
    }
    if (const auto entry = s.state.tables.soupcons.find(kPid); entry != s.state.tables.soupcons.end())
      for (std::string_view organ : entry->second.organs) outcome.accused.insert("tag " + std::string(organ));
    if (std::ranges::any_of(s.state.holding.holds, [](const auto& h) { return h.pid == kPid; }))
      outcome.accused.insert("held");
    if (platform.running[kPid].suspended) outcome.accused.insert("suspended");
    if (s.state.frozen.programs.contains(kPid)) outcome.accused.insert("frozen");
  }

  void send(const organs::TraceEvent& record) { ASSERT_TRUE(trace->try_send(record)); }

  // The records of `k` for the pid, taken by the next pass.
  void records(const KindRow& k) {
    switch (k.kind) {
      case Kind::sweep: encrypt(kPid, 120); break;
      case Kind::decoy:
        send(organs::WatchedFileTouched{kPid, 0});
        send(organs::WatchedFileTouched{kPid, 3});
        break;
      case Kind::flow: send(organs::Connection{kPid, 4444, {203, 0, 113}}); break;
      case Kind::clip: ASSERT_TRUE(shared.deposit_clip(canal::ClipReport{{0, 2}, kPid, 1})); break;
    }
  }

  void end_former() {
    std::erase_if(system->rows, [](const organs::ProcessTableEntry& r) { return r.pid == kPid; });
    platform.running[kPid].alive = false;
  }

  // Another program starts under the pid, with its own creation time.
  void take_pid(const std::string& name) {
    organs::ProcessTableEntry taker = row(kPid, name);
    taker.created = 2;
    system->rows.push_back(taker);
    platform.running[kPid] = {.image = *taker.exe, .created = 2};
  }

  std::vector<std::string_view> keys;
  Outcome outcome;
};

Outcome run(const KindRow& k, Order order, const std::string& folder) {
  TakenPid loop(folder);
  loop.keys = {k.key};
  if (k.kind == Kind::sweep) loop.keys.push_back("event.encryption_burst");
  loop.rounds(2);  // the first round is past
  loop.run_program(kPid, k.former);
  loop.rounds(3);  // the former is met and its file read
  const std::string newcomer = order == Order::signed_newcomer ? kSignedNewcomer : kNewcomer;
  switch (order) {
    case Order::same_reading:
    case Order::signed_newcomer:
    case Order::same_reading_with_start:
      loop.end_former();
      loop.take_pid(newcomer);
      loop.records(k);
      if (order == Order::same_reading_with_start) loop.send(organs::ProcessStart{newcomer, kPid, 4});
      break;
    case Order::after_a_gap:
    case Order::two_readings_later:
      loop.end_former();
      loop.records(k);
      loop.rounds(order == Order::after_a_gap ? 1 : 2);
      loop.take_pid(newcomer);
      break;
    case Order::still_runs: loop.records(k); break;
  }
  loop.rounds(8);  // the records judged, a sweep raised once hyp.rancon resonates
  loop.press();
  loop.look();
  loop.rounds(4);
  if (loop.report().find(order == Order::still_runs ? k.former : newcomer) != std::string::npos)
    loop.outcome.accused.insert("in the report");
  std::ranges::sort(loop.outcome.events);
  std::ranges::sort(loop.outcome.questions);
  loop.outcome.questions.erase(std::ranges::unique(loop.outcome.questions).begin(), loop.outcome.questions.end());
  return loop.outcome;
}

// What each order leads to: the records judged by their process's name; on
// no process but the one that made them, when it still runs.
Outcome expected(const KindRow& k, Order order) {
  Outcome o{.events = {std::string(k.key) + " " + k.detail}};
  const bool runs = order == Order::still_runs;
  const std::string asked = runs ? "" : " (no process)";
  if (k.kind == Kind::sweep) {
    o.events.push_back("event.encryption_burst " + std::string(k.former));
    o.questions.push_back("ask.encryption_burst " + std::string(k.former) + asked);
  }
  if (k.kind == Kind::decoy) o.questions.push_back("ask.decoy_selective " + std::string(k.former) + asked);
  if (runs) {
    o.accused = k.accused_while_running;
    o.accused.insert("in the report");
  }
  std::ranges::sort(o.events);
  return o;
}

TEST(TakenPid, AProcesssLastRecordsLandOnNoProcessThatTookItsPid) {
  constexpr Order kOrders[] = {Order::same_reading,    Order::same_reading_with_start, Order::after_a_gap,
                               Order::signed_newcomer, Order::two_readings_later,      Order::still_runs};
  int folder = 0;
  for (const KindRow& k : kKinds) {
    SCOPED_TRACE(k.former);
    for (const Order order : kOrders) {
      SCOPED_TRACE(order_name(order));
      EXPECT_EQ(run(k, order, "pid-pris" + std::to_string(folder++)), expected(k, order));
    }
  }
}

// An encryptor that takes the pid of a process whose last records (five
// documents read) come in its first pass, or a pid no process had: it renames
// 40 documents a pass for six passes. The passes from the reading that first
// lists it to its question and its hold.
enum class Taker { fresh_pid, given_again_with_start, given_again };

struct Reached {
  std::optional<std::uint64_t> judged;  // its sweep journalled by its name
  std::optional<std::uint64_t> asked;
  std::optional<std::uint64_t> held;
};

Reached reached_by(TakenPid& loop, std::uint32_t pid, const std::function<void(int)>& each_pass = {});

Reached encryptor(Taker taker, const std::string& folder) {
  constexpr std::uint32_t kFreshPid = 5050;
  const std::uint32_t pid = taker == Taker::fresh_pid ? kFreshPid : kPid;
  TakenPid loop(folder);
  loop.rounds(2);
  if (taker != Taker::fresh_pid) {
    loop.run_program(kPid, "ancien.exe");
    loop.rounds(3);
    loop.end_former();
    for (int i = 0; i < 5; ++i)
      loop.send(organs::FileEvent{
          "c:\\users\\u\\documents\\d" + std::to_string(i % 3) + "\\lu" + std::to_string(i) + ".docx", kPid, false});
  }
  organs::ProcessTableEntry encryptor = row(pid, "crypt.exe");
  encryptor.created = 2;
  loop.system->rows.push_back(encryptor);
  loop.platform.running[pid] = {.image = *encryptor.exe, .created = 2};
  if (taker == Taker::given_again_with_start) loop.send(organs::ProcessStart{"crypt.exe", pid, 4});
  return reached_by(loop, pid, [&](int pass) {
    if (pass < 6) loop.encrypt(pid, 40, "b" + std::to_string(pass));
  });
}

// The passes from the reading that first lists `pid` to the sweep journalled
// by its name, its question and its hold; `each_pass` feeds the trace.
Reached reached_by(TakenPid& loop, std::uint32_t pid, const std::function<void(int)>& each_pass) {
  const std::uint64_t listed = loop.reading() + 1;
  Reached reached;
  for (int pass = 0; pass < 16 && !reached.held; ++pass) {
    if (each_pass) each_pass(pass);
    const std::uint64_t until = loop.reading() + 1;
    while (loop.reading() < until) {
      loop.ticks(1);
      const std::uint64_t passes = loop.reading() - listed;
      for (const RecentEvent& e : loop.s.journal.recent_events)
        if (e.event.key == "event.burst_spread_only" && e.event.detail == "crypt.exe" && !reached.judged)
          reached.judged = passes;
      loop.s.journal.recent_events.clear();
      for (const Question& q : loop.s.state.round.round_questions)
        if (q.reason == "ask.encryption_burst" && q.pid == pid && !reached.asked) reached.asked = passes;
      if (std::ranges::any_of(loop.s.state.holding.holds, [&](const auto& h) { return h.pid == pid; }) &&
          loop.platform.running[pid].suspended && !reached.held)
        reached.held = passes;
    }
  }
  return reached;
}

TEST(TakenPid, AnEncryptorThatTakesAPidGivenAgainIsAskedAboutAndHeld) {
  const Reached fresh = encryptor(Taker::fresh_pid, "pid-neuf");
  ASSERT_TRUE(fresh.judged && fresh.asked && fresh.held);
  for (const Taker taker : {Taker::given_again_with_start, Taker::given_again}) {
    SCOPED_TRACE(taker == Taker::given_again ? "without its start record" : "with its start record");
    const Reached reached = encryptor(taker, taker == Taker::given_again ? "pid-repris" : "pid-repris-debut");
    ASSERT_TRUE(reached.judged && reached.asked && reached.held);
    // Its first pass's records without a time may be the former's: judged
    // as the former's, or, after its start record, as its own. Its sweep is
    // seen a pass later, when its file's reading is in: a fresh pid's sweep
    // waits that pass for the reading.
    EXPECT_EQ(*reached.judged, *fresh.judged);
    EXPECT_EQ(*reached.asked, *fresh.asked);
    EXPECT_EQ(*reached.held, *fresh.held);
  }
}

// Records stamped with the time the kernel gave them. The process that made
// them (created at 1000, acting at 3000) ended, and the newcomer that took its
// pid was created at 5000. Whenever the records come, they are judged as the
// process that had the pid at their time.
constexpr std::uint64_t kFormerCreated = 1000;
constexpr std::uint64_t kFormerActs = 3000;
constexpr std::uint64_t kNewcomerCreated = 5000;
constexpr std::uint64_t kNewcomerActs = 6000;

enum class Act { sweep, decoy, canary, flow, module_load };
enum class Newcomer {
  plain,     // unsigned, listed with its creation time
  trusted,   // a trusted reference program, listed with its creation time
  starting,  // listed in its first reading before its creation time is known
};

const char* act_name(Act act) {
  switch (act) {
    case Act::sweep: return "sweep";
    case Act::decoy: return "decoy touch";
    case Act::canary: return "canary touch";
    case Act::flow: return "connection";
    case Act::module_load: return "module load";
  }
  return "";
}

const char* newcomer_name(Newcomer newcomer) {
  switch (newcomer) {
    case Newcomer::plain: return "unsigned newcomer";
    case Newcomer::trusted: return "signed newcomer";
    case Newcomer::starting: return "newcomer listed before its creation time";
  }
  return "";
}

// The module two more programs load after the actor, as a hook spreads.
constexpr const char* kHookPath = "c:\\users\\u\\downloads\\hook.dll";

struct ActRow {
  Act act;
  const char* actor;
  std::vector<std::string_view> keys;
};

const ActRow kActs[] = {
    {Act::sweep, "crypt.exe", {"event.burst_spread_only", "event.encryption_burst"}},
    {Act::decoy, "sonde.exe", {"event.decoy_selective"}},
    {Act::canary, "temoin.exe", {}},
    {Act::flow, "nouveau.exe", {"event.flow_unknown"}},
    {Act::module_load, "injecteur.exe", {"event.hook_injection"}},
};

struct TimedPid : TakenPid {
  explicit TimedPid(const std::string& folder) : TakenPid(folder) {
    std::filesystem::create_directories(this->folder / "Documents");
    std::filesystem::create_directories(this->folder / "Pictures");
    s.state.traps.canaries.canaries = organs::plant_canaris_in(this->folder, s.state.traps.install_key.emplace());
    // Two more programs that load the hook's module after the actor.
    for (const auto& [pid, name] : {std::pair{7001u, "alpha.exe"}, std::pair{7002u, "beta.exe"}})
      run_program(pid, name);
  }

  void run_actor(const std::string& name) {
    run_program(kPid, name);
    system->rows.back().created = kFormerCreated;
    platform.running[kPid].created = kFormerCreated;
  }

  void list_newcomer(const std::string& name, std::uint64_t created) {
    organs::ProcessTableEntry taker = row(kPid, name);
    taker.created = created;
    system->rows.push_back(taker);
    platform.running[kPid] = {.image = *taker.exe, .created = kNewcomerCreated};
  }

  // The table gives the newcomer's creation time from now on.
  void newcomer_created() {
    for (organs::ProcessTableEntry& r : system->rows)
      if (r.pid == kPid) r.created = kNewcomerCreated;
  }

  // What `act` leaves in the trace for `pid` at `time`.
  void acts(Act act, std::uint32_t pid, std::uint64_t time) {
    switch (act) {
      case Act::sweep:
        for (int i = 0; i < 120; ++i) {
          const std::string doc =
              "c:\\users\\u\\documents\\d" + std::to_string(i % 3) + "\\rapport" + std::to_string(i) + ".docx";
          send(organs::FileEvent{doc, pid, false, time});
          send(organs::FileEvent{doc + ".locked", pid, true, time});
        }
        break;
      case Act::decoy:
        send(organs::WatchedFileTouched{pid, 0, time});
        send(organs::WatchedFileTouched{pid, 3, time});
        break;
      case Act::canary: {
        send(organs::WatchedFileTouched{pid, organs::kCanaryTag, time});
        std::ofstream(s.state.traps.canaries.canaries[0].path, std::ios::binary | std::ios::app) << "chiffre";
        break;
      }
      case Act::flow: send(organs::Connection{pid, 4444, {203, 0, 113}, time}); break;
      case Act::module_load: send(organs::ModuleLoad{"hook.dll", kHookPath, "depot", pid, false, time}); break;
    }
  }

  // The hook's other loaders, a pass after the actor's load was taken.
  void others_load_the_hook() {
    rounds(1);
    for (const std::uint32_t pid : {7001u, 7002u})
      send(organs::ModuleLoad{"hook.dll", kHookPath, "depot", pid, false, kNewcomerActs});
  }
};

struct Delivery {
  Newcomer newcomer;
  std::uint32_t late;  // readings after the newcomer's first listing
  bool start_record;   // the trace gave the newcomer's start, after the actor's records
};

Outcome run_timed(const ActRow& a, const Delivery& d, const std::string& folder) {
  TimedPid loop(folder);
  loop.keys = a.keys;
  loop.rounds(2);
  loop.run_actor(a.actor);
  loop.rounds(3);
  const std::string newcomer = d.newcomer == Newcomer::trusted ? kSignedNewcomer : kNewcomer;
  loop.end_former();
  loop.list_newcomer(newcomer, d.newcomer == Newcomer::starting ? 0 : kNewcomerCreated);
  for (std::uint32_t reading = 0; reading < d.late; ++reading) {
    loop.rounds(1);
    loop.newcomer_created();
  }
  loop.acts(a.act, kPid, kFormerActs);
  if (d.start_record) loop.send(organs::ProcessStart{newcomer, kPid, 4, {}, kNewcomerCreated});
  loop.rounds(1);
  loop.newcomer_created();
  if (a.act == Act::module_load) loop.others_load_the_hook();
  loop.rounds(8);
  loop.press();
  loop.look();
  loop.rounds(4);
  if (loop.report().find(newcomer) != std::string::npos) loop.outcome.accused.insert("in the report");
  std::ranges::sort(loop.outcome.events);
  std::ranges::sort(loop.outcome.questions);
  loop.outcome.questions.erase(std::ranges::unique(loop.outcome.questions).begin(), loop.outcome.questions.end());
  return loop.outcome;
}

// The actor's records judged by its name, or by none when no reading named
// it, on no process.
Outcome expected_timed(const ActRow& a, const std::string& name) {
  Outcome o;
  switch (a.act) {
    case Act::sweep:
      if (name == a.actor) {
        o.events = {"event.burst_spread_only " + name, "event.encryption_burst " + name};
        o.questions = {"ask.encryption_burst " + name + " (no process)"};
      }
      break;
    case Act::decoy:
      o.events = {"event.decoy_selective " + name};
      o.questions = {"ask.decoy_selective " + name + " (no process)"};
      break;
    case Act::canary: o.questions = {"ask.canary_touched " + name + " (no process)"}; break;
    case Act::flow:
      if (name == a.actor) o.events = {"event.flow_unknown " + name + " (4444)"};
      break;
    case Act::module_load:
      if (name == a.actor)
        o.events = {"event.hook_injection " + std::string(kHookPath), "hook first loaded by " + name};
      break;
  }
  std::ranges::sort(o.events);
  return o;
}

TEST(TakenPid, AStampedRecordIsJudgedAsTheProcessThatHadItsPidAtItsTime) {
  int folder = 0;
  for (const ActRow& a : kActs) {
    SCOPED_TRACE(act_name(a.act));
    for (const Newcomer newcomer : {Newcomer::plain, Newcomer::trusted, Newcomer::starting}) {
      SCOPED_TRACE(newcomer_name(newcomer));
      for (const std::uint32_t late : {0u, 1u, 2u, 4u, 10u}) {
        SCOPED_TRACE("readings late: " + std::to_string(late));
        for (const bool start_record : {true, false}) {
          SCOPED_TRACE(start_record ? "start record delivered" : "start record lost");
          // A newcomer listed before its creation time, without its start:
          // nothing in its first reading orders the records and the listing,
          // and the pass judges them as it does records without a time.
          if (newcomer == Newcomer::starting && late == 0 && !start_record) continue;
          // Its start alone orders them: the records came before it, from a
          // process the readings never named under the pid.
          const std::string name =
              newcomer == Newcomer::starting && late == 0 ? "PID " + std::to_string(kPid) : a.actor;
          EXPECT_EQ(run_timed(a, {newcomer, late, start_record}, "pid-date" + std::to_string(folder++)),
                    expected_timed(a, name));
        }
      }
    }
  }
}

// The same stamped records of a process that runs on, or of the newcomer in
// its own first pass, accuse it.
TEST(TakenPid, AStampedRecordOfTheListedProcessAccusesIt) {
  const std::map<Act, std::string> organ = {{Act::sweep, "tag fichiers"},
                                            {Act::decoy, "tag leurre"},
                                            {Act::canary, "tag canari"},
                                            {Act::flow, "tag flux"},
                                            {Act::module_load, "tag crochet"}};
  int folder = 0;
  for (const ActRow& a : kActs) {
    SCOPED_TRACE(act_name(a.act));
    for (const bool newcomer : {false, true}) {
      SCOPED_TRACE(newcomer ? "the newcomer's own records in its first pass" : "the process runs on");
      TimedPid loop("pid-date-accuse" + std::to_string(folder++));
      loop.keys = a.keys;
      loop.rounds(2);
      loop.run_actor(newcomer ? "ancien.exe" : a.actor);
      loop.rounds(3);
      if (newcomer) {
        loop.end_former();
        loop.list_newcomer(a.actor, kNewcomerCreated);
      }
      loop.acts(a.act, kPid, newcomer ? kNewcomerActs : kFormerActs);
      loop.rounds(1);
      if (a.act == Act::module_load) loop.others_load_the_hook();
      loop.rounds(8);
      EXPECT_TRUE(loop.outcome.accused.contains(organ.at(a.act))) << ::testing::PrintToString(loop.outcome.accused);
      const bool named = std::ranges::any_of(loop.outcome.events, [&](const std::string& e) {
        return e.ends_with(" " + std::string(a.actor)) || e.find(std::string(a.actor) + " (") != std::string::npos;
      });
      EXPECT_TRUE(a.keys.empty() || named) << ::testing::PrintToString(loop.outcome.events);
    }
  }
}

// An encryptor that takes a pid given again, its start record lost, sweeps
// 60 documents in its first pass; the last records of the pid's former
// process (five documents read) come in the same pass. Stamped with their
// times, it is asked about and held as soon as on a pid no process had.
Reached one_shot_encryptor(bool given_again, const std::string& folder) {
  constexpr std::uint32_t kFreshPid = 5050;
  const std::uint32_t pid = given_again ? kPid : kFreshPid;
  TimedPid loop(folder);
  loop.rounds(2);
  if (given_again) {
    loop.run_actor("ancien.exe");
    loop.rounds(3);
    loop.end_former();
  }
  organs::ProcessTableEntry encryptor = row(pid, "crypt.exe");
  encryptor.created = kNewcomerCreated;
  loop.system->rows.push_back(encryptor);
  loop.platform.running[pid] = {.image = *encryptor.exe, .created = kNewcomerCreated};
  if (given_again)
    for (int i = 0; i < 5; ++i)
      loop.send(
          organs::FileEvent{"c:\\users\\u\\documents\\lu" + std::to_string(i) + ".docx", pid, false, kFormerActs});
  for (int i = 0; i < 60; ++i) {
    const std::string doc =
        "c:\\users\\u\\documents\\d" + std::to_string(i % 3) + "\\piece" + std::to_string(i) + ".docx";
    loop.send(organs::FileEvent{doc, pid, false, kNewcomerActs});
    loop.send(organs::FileEvent{doc + ".locked", pid, true, kNewcomerActs});
  }
  return reached_by(loop, pid);
}

TEST(TakenPid, AOneShotEncryptorOnAPidGivenAgainIsAskedAboutAndHeldAsOnAFreshPid) {
  const Reached fresh = one_shot_encryptor(false, "pid-neuf-date");
  ASSERT_TRUE(fresh.judged && fresh.asked && fresh.held);
  const Reached reached = one_shot_encryptor(true, "pid-repris-date");
  ASSERT_TRUE(reached.judged && reached.asked && reached.held);
  EXPECT_EQ(*reached.judged, *fresh.judged);
  EXPECT_EQ(*reached.asked, *fresh.asked);
  EXPECT_EQ(*reached.held, *fresh.held);
}

}  // namespace
}  // namespace quorv::substrate
