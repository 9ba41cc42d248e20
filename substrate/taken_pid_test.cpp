// A process's last records (its file sweep, a decoy touch, a connection, the
// console's report of it as the clipboard's owner) can reach the pass whose
// reading lists another process under its pid, or none. Through the whole
// loop they are judged by the name of the process that made them, and no
// question, tag, hold or freeze lands on the process that took the pid. The
// same records of a process that still runs accuse it as ever, and an
// encryptor that takes a pid given again is still asked about and held.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

  std::uint64_t reading() const { return s.state.tables.signatures.round; }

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
    for (const RecentEvent& e : s.journal.recent_events)
      if (std::ranges::find(keys, e.event.key) != keys.end())
        outcome.events.push_back(std::string(e.event.key) + " " + e.event.detail);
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
  const std::uint64_t listed = loop.reading() + 1;
  Reached reached;
  for (int pass = 0; pass < 16 && !reached.held; ++pass) {
    if (pass < 6) loop.encrypt(pid, 40, "b" + std::to_string(pass));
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
    // Its first pass's records may be the former's: judged as the former's,
    // or, after the former's, its start and its records wait for the next
    // pass. Its sweep is seen a pass later, when its file's reading is in:
    // a fresh pid's sweep waits that pass for the reading.
    EXPECT_EQ(*reached.judged, *fresh.judged);
    EXPECT_EQ(*reached.asked, *fresh.asked);
    EXPECT_EQ(*reached.held, *fresh.held);
  }
}

}  // namespace
}  // namespace quorv::substrate
