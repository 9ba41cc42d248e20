// The signers' queue through the whole loop while programs start by the
// dozen to the thousand every reading, each listed one to three readings:
// the file a decision or a question waits for is still read within a few
// readings. A module loaded from the drop zone by three programs is read in
// the large lane amid large programs, and its hook told; one signed by the
// platform's maker is read amid more programs than the queue holds, and never
// told; an encryptor's own file is read before the others, and it is held by
// its third pass. Each flood has its control: no flood, or the same programs
// all of one file.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "substrate/ransom_road.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kFirstProgram = 10000;
constexpr std::uint32_t kFirstLoader = 600;
constexpr std::uint32_t kEncryptor = 4242;
constexpr int kDocumentsEachReading = 40;

// The names the flood's programs run under: each its own file, one of 500
// files in turn, or all the same file.
enum class Names { own, five_hundred, one };

const char* names_text(Names names) {
  switch (names) {
    case Names::own: return "OwnNames";
    case Names::five_hundred: return "FiveHundredNames";
    case Names::one: return "OneName";
  }
  return "";
}

// `programs` start each reading and stay listed `listed` readings.
struct Flood {
  int programs = 0;
  int listed = 1;
  Names names = Names::own;
  bool large = false;  // their files are of the large lane's size
};

struct QueueLoop : testing::RoadLoop {
  explicit QueueLoop(const std::string& name) : RoadLoop(name) {
    system->rows.push_back(row(4, "System", std::nullopt));
  }

  // One tick, counting the journalled events of `watched_key` whose detail
  // begins with `watched_detail`.
  void tick_once() {
    ticks(1);
    for (const RecentEvent& e : s.journal.recent_events)
      if (e.event.key == watched_key && e.event.detail.starts_with(watched_detail)) ++watched_events;
    s.journal.recent_events.clear();  // the journal keeps the newest only: each is looked at once
    after_tick();
  }

  // The trace delivers the flood as fast as its channel takes it.
  void send(const organs::TraceEvent& record) {
    send_when_taken(record, [this] { tick_once(); });
  }

  void reading_passes() {
    until_next_reading([this] { tick_once(); });
  }

  std::string flood_name(std::uint32_t n, Names names) const {
    switch (names) {
      case Names::own: return "p" + std::to_string(n) + ".exe";
      case Names::five_hundred: return "p" + std::to_string(n % 500) + ".exe";
      case Names::one: return "p.exe";
    }
    return "";
  }

  // The programs of one reading start; those listed for their readings leave
  // the table.
  void flood(const Flood& f) {
    const std::uint64_t now = reading();
    std::erase_if(system->rows, [&](const organs::ProcessTableEntry& r) {
      const auto last = listed_until.find(r.pid);
      return last != listed_until.end() && last->second <= now;
    });
    std::erase_if(listed_until, [&](const auto& entry) { return entry.second <= now; });
    for (int i = 0; i < f.programs; ++i) {
      const std::uint32_t pid = next_pid;
      next_pid += 4;  // pids never given again
      const std::uint32_t n = (pid - kFirstProgram) / 4;
      const std::string name = flood_name(n, f.names);
      send(organs::ProcessStart{name, pid, 4});
      system->rows.push_back(row(pid, name));
      listed_until[pid] = now + static_cast<std::uint64_t>(f.listed);
      if (f.large)
        system->identities.try_emplace("C:\\Apps\\" + name,
                                       organs::FileIdentity{organs::kLargeProgramSize + n, 1, 100000 + n});
    }
  }

  // `files` documents over three folders, each read, then renamed to ".locked".
  void encrypt(std::uint32_t pid, int files, const std::string& batch) {
    for (int i = 0; i < files; ++i) {
      const std::string doc =
          "c:\\users\\u\\documents\\d" + std::to_string(i % 3) + "\\" + batch + "rapport" + std::to_string(i) + ".docx";
      send(organs::FileEvent{doc, pid, false});
      send(organs::FileEvent{doc + ".locked", pid, true});
    }
  }

  std::function<void()> after_tick = [] {};
  std::string watched_key;
  std::string watched_detail;
  int watched_events = 0;
  std::map<std::uint32_t, std::uint64_t> listed_until;  // pid -> the reading it leaves the table at
  std::uint32_t next_pid = kFirstProgram;
};

std::string when(const std::optional<int>& reading) { return reading ? "+" + std::to_string(*reading) : "never"; }

// A module that three running programs load from the drop zone: each reading
// of the flood, then the loads, then the readings until its reading came and
// its hook was told, at most `watch` readings. The readings are counted from
// the one that takes the loads (1).
struct ModuleOutcome {
  std::optional<int> read;
  std::optional<int> told;
};

constexpr const char* kModule = "c:\\users\\u\\appdata\\local\\temp\\outil.dll";
constexpr int kFloodBefore = 6;

ModuleOutcome load_module(const Flood& f, const std::string& name, bool large, std::optional<std::string> signer,
                          int watch) {
  QueueLoop loop(name);
  if (large) loop.system->identities[kModule] = {organs::kLargeProgramSize + 1, 1, 7};
  if (signer) loop.system->signers[kModule] = *signer;
  for (std::uint32_t i = 0; i < 3; ++i)
    loop.system->rows.push_back(row(kFirstLoader + i, "outil" + std::to_string(i) + ".exe"));
  loop.watched_key = "event.hook_injection";
  loop.watched_detail = kModule;
  ModuleOutcome outcome;
  for (int r = 0; r < kFloodBefore; ++r) {
    loop.flood(f);
    loop.reading_passes();
  }
  for (std::uint32_t i = 0; i < 3; ++i) loop.send(organs::ModuleLoad{"outil.dll", kModule, "depot", kFirstLoader + i});
  for (int r = 1; r <= watch; ++r) {
    loop.flood(f);
    loop.reading_passes();
    if (!outcome.read && loop.s.state.tables.signatures.cache.contains(kModule)) outcome.read = r;
    if (!outcome.told && loop.watched_events > 0) outcome.told = r;
    if (outcome.told && outcome.read && !signer) break;
  }
  std::fprintf(stderr, "%s: read %s, hook told %s\n", name.c_str(), when(outcome.read).c_str(),
               when(outcome.told).c_str());
  return outcome;
}

std::string flood_text(const Flood& f) {
  return std::to_string(f.programs) + "Each" + std::to_string(f.listed) + "Listed" + names_text(f.names);
}

// Large programs start every reading, each its own file of the large lane's
// size: the lane reads one file at a time, and the module that only the
// hook's decision waits for is read among them, its hook told by the eighth
// reading, as with no flood.
class SignerQueueLargeLane : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SignerQueueLargeLane, AModuleADecisionWaitsForIsReadAmidLargeProgramsAndItsHookTold) {
  const auto [programs, listed] = GetParam();
  const Flood flood{.programs = programs, .listed = listed, .large = true};
  const std::string name = "file-large-" + flood_text(flood);
  const ModuleOutcome control = load_module({}, name + "-temoin", true, std::nullopt, 40);
  const ModuleOutcome flooded = load_module(flood, name, true, std::nullopt, 40);
  ASSERT_TRUE(control.told) << "the hook itself";
  EXPECT_LE(*control.told, 8);
  ASSERT_TRUE(flooded.read && flooded.told) << "starved by the large programs";
  EXPECT_LE(*flooded.told, 8);
}

INSTANTIATE_TEST_SUITE_P(LargePrograms, SignerQueueLargeLane,
                         ::testing::Combine(::testing::Values(1, 2, 3, 5, 50), ::testing::Values(1, 2, 3)),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + "Each" +
                                  std::to_string(std::get<1>(info.param)) + "Listed";
                         });

// More programs start each reading than the queue holds: the module signed by
// the platform's maker, whose reading its hook's decision waits for, keeps
// its place, is read, and is never told as a hook.
class SignerQueueFull : public ::testing::TestWithParam<int> {};

TEST_P(SignerQueueFull, AMakerSignedModuleIsReadAmidMoreProgramsThanTheQueueHoldsAndNeverTold) {
  const int listed = GetParam();
  const Flood flood{.programs = 300, .listed = listed};
  const std::string name = "file-pleine-" + flood_text(flood);
  const ModuleOutcome control = load_module({}, name + "-temoin", false, "Microsoft Corporation", 20);
  const ModuleOutcome flooded = load_module(flood, name, false, "Microsoft Corporation", 20);
  ASSERT_TRUE(control.read) << "the module itself";
  EXPECT_FALSE(control.told);
  EXPECT_TRUE(flooded.read) << "given up unread";
  EXPECT_FALSE(flooded.told) << "told as a hook at reading " << when(flooded.told);
}

INSTANTIATE_TEST_SUITE_P(ThreeHundredEachReading, SignerQueueFull, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "Listed"; });

// The encryptor starts amid the flood, its start record sent or lost, and
// renames 40 documents a reading: the pass at which it was asked about and
// held, counted from its first 40 documents (0).
struct RoadOutcome {
  std::optional<int> read;  // its file's reading stored
  std::optional<int> asked;
  std::optional<int> held;
};

constexpr int kFloodReadings = 4;  // readings of the flood before the encryptor starts
constexpr int kRoadReadings = 10;  // readings of the flood with the encryptor, at most

RoadOutcome encrypt_amid(const Flood& f, bool start_sent, const std::string& name) {
  QueueLoop loop(name);
  RoadOutcome outcome;
  int pass = -1;
  loop.after_tick = [&] {
    for (const Question& q : loop.s.state.round.round_questions)
      if (q.name == "crypt.exe" && q.reason == "ask.encryption_burst" && !outcome.asked) outcome.asked = pass;
    if (pass >= 0 && !outcome.held && loop.platform.running[kEncryptor].suspended) outcome.held = pass;
    if (!outcome.read && loop.s.state.tables.signatures.cache.contains("C:\\Apps\\crypt.exe")) outcome.read = pass;
  };
  loop.reading_passes();
  for (int r = 0; r < kFloodReadings; ++r) {
    loop.flood(f);
    loop.reading_passes();
  }
  // It starts amid the programs of its reading, listed after them.
  loop.flood(f);
  if (start_sent) loop.send(organs::ProcessStart{"crypt.exe", kEncryptor, 4});
  loop.run_program(kEncryptor, "crypt.exe");
  loop.platform.running[kEncryptor].alive = true;
  loop.reading_passes();
  for (pass = 0; pass < kRoadReadings && !outcome.held; ++pass) {
    loop.flood(f);
    loop.encrypt(kEncryptor, kDocumentsEachReading, "b" + std::to_string(pass) + "-");
    loop.reading_passes();
  }
  std::fprintf(stderr, "%s: read %s asked %s held %s\n", name.c_str(), when(outcome.read).c_str(),
               when(outcome.asked).c_str(), when(outcome.held).c_str());
  return outcome;
}

// Short-lived unsigned programs start by the dozen to the thousand each
// reading, as a build or a script starts them: the encryptor's file, which
// its sweep's question waits for, is read before theirs, and it is held by
// its third pass, as when they all run one file.
class SignerQueueEncryptor : public ::testing::TestWithParam<std::tuple<int, Names, int, bool>> {};

TEST_P(SignerQueueEncryptor, TheEncryptorsFileIsReadFirstAndItIsHeldByItsThirdPass) {
  const auto [programs, names, listed, start_sent] = GetParam();
  const Flood flood{.programs = programs, .listed = listed, .names = names};
  const std::string name = "file-chiffreur-" + flood_text(flood) + (start_sent ? "Start" : "NoStart");
  Flood one_file = flood;
  one_file.names = Names::one;
  const RoadOutcome control = encrypt_amid(one_file, start_sent, name + "-temoin");
  const RoadOutcome flooded = encrypt_amid(flood, start_sent, name);
  ASSERT_TRUE(control.asked && control.held) << "the road itself";
  EXPECT_LE(*control.held, 2);
  ASSERT_TRUE(flooded.asked && flooded.held);
  EXPECT_LE(*flooded.asked, 2);
  EXPECT_LE(*flooded.held, 2);
}

INSTANTIATE_TEST_SUITE_P(Starts, SignerQueueEncryptor,
                         ::testing::Combine(::testing::Values(5, 20, 50, 250, 2000),
                                            ::testing::Values(Names::five_hundred, Names::own),
                                            ::testing::Values(1, 2, 3), ::testing::Bool()),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + names_text(std::get<1>(info.param)) +
                                  std::to_string(std::get<2>(info.param)) + "Listed" +
                                  (std::get<3>(info.param) ? "StartSent" : "StartLost");
                         });

}  // namespace
}  // namespace quorv::substrate
