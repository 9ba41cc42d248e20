#include "perception/process_setup.hpp"

#include <gtest/gtest.h>

#include "perception/fake_perception.hpp"

namespace quorv::substrate {
namespace {

constexpr const char* kSvchost = R"(C:\Windows\System32\svchost.exe)";
constexpr const char* kPowershell = R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)";
constexpr const char* kDrop = R"(C:\Users\u\AppData\Local\Temp\drop.exe)";

struct SetupRounds : PerceptionFixture {
  SetupRounds() {
    system->signers[kSvchost] = "Microsoft Windows";
    system->signers[kPowershell] = "Microsoft Windows";
  }
  void run(std::uint32_t pid, std::uint64_t created, const char* exe, std::string command_line) {
    auto entry = row(pid, "p.exe", 4, std::move(command_line));
    entry.exe = exe;
    entry.created = created;
    system->rows.push_back(std::move(entry));
  }
  // One set-up into `frame`, whose memory of processes carries over.
  RoundProcessFacts setup(PerceptionFrame& frame) {
    frame.facts = RoundProcessFacts{};
    PassContext pass{frame};
    process_setup(state, mesh, pass);
    return std::move(frame.facts);
  }
};

void expect_same_facts(const RoundProcessFacts& a, const RoundProcessFacts& b) {
  EXPECT_EQ(a.views, b.views);
  EXPECT_EQ(a.names, b.names);
  EXPECT_EQ(a.executables, b.executables);
  EXPECT_EQ(a.parents, b.parents);
  EXPECT_EQ(a.signed_processes, b.signed_processes);
  EXPECT_EQ(a.system_programs, b.system_programs);
  EXPECT_EQ(a.table_read, b.table_read);
}

TEST(ProcessSetup, RememberedFactsGiveTheFrameAFreshReadingGives) {
  SetupRounds f;
  f.run(10, 5, kSvchost, R"(C:\Windows\System32\svchost.exe -k netsvcs)");
  f.run(11, 5, kPowershell, "powershell.exe -w hidden -enc SQBFAFgA");
  f.run(12, 6, kDrop, "drop.exe --fetch https://example.test/a");
  // Files are read between two rounds: the round after a process is met
  // takes its signer.
  PerceptionFrame remembering;
  (void)f.setup(remembering);
  (void)f.setup(remembering);
  PerceptionFrame fresh;
  (void)f.setup(fresh);
  const RoundProcessFacts read_anew = f.setup(fresh);
  const RoundProcessFacts remembered = f.setup(remembering);

  expect_same_facts(remembered, read_anew);
  EXPECT_EQ(remembered.system_programs, (std::set<std::uint32_t>{10, 11}));
  ASSERT_EQ(remembered.views.size(), 3u);
  EXPECT_TRUE(remembered.views[1].flags.encoded_command);
  EXPECT_TRUE(remembered.views[1].flags.hidden);
}

TEST(ProcessSetup, APidReusedByALaterProcessIsReadAgain) {
  SetupRounds f;
  f.run(40, 1000, kSvchost, R"(C:\Windows\System32\svchost.exe -k netsvcs)");
  PerceptionFrame frame;
  (void)f.setup(frame);
  const RoundProcessFacts before = f.setup(frame);
  ASSERT_EQ(before.system_programs, (std::set<std::uint32_t>{40}));

  f.system->rows.clear();
  f.run(40, 2000, kDrop, "powershell.exe -enc SQBFAFgA");
  const RoundProcessFacts after = f.setup(frame);
  ASSERT_EQ(after.views.size(), 1u);
  EXPECT_TRUE(after.views[0].flags.encoded_command);
  EXPECT_TRUE(after.system_programs.empty()) << "the later process's file is not in a system folder";
}

TEST(ProcessSetup, TheLastRowOfAPidIsTheOneItsFactsKeep) {
  SetupRounds f;
  f.run(30, 1, kSvchost, "svchost.exe");
  f.run(20, 1, kDrop, "drop.exe");
  f.run(30, 1, kPowershell, "powershell.exe");
  auto last = row(30, "last.exe", std::nullopt);  // no parent, no file
  last.exe.reset();
  f.system->rows.push_back(std::move(last));
  PerceptionFrame frame;
  const RoundProcessFacts facts = f.setup(frame);

  EXPECT_EQ(facts.views.size(), 4u);
  EXPECT_EQ(facts.names, (std::map<std::uint32_t, std::string>{{20, "p.exe"}, {30, "last.exe"}}));
  EXPECT_EQ(facts.executables, (std::map<std::uint32_t, std::string>{{20, kDrop}, {30, kPowershell}}));
  EXPECT_EQ(facts.parents, (std::map<std::uint32_t, std::uint32_t>{{20, 4}, {30, 4}}));
}

// Two processes of one file, and a third started from it after the file was
// replaced: the third takes the new check, the running two keep the signer
// of the file they started from.
TEST(ProcessSetup, AFileReplacedUnderRunningProgramsGivesTheNextOneTheNewCheck) {
  struct Case {
    const char* name;
    std::optional<std::string> new_signer;
    std::set<std::uint32_t> signed_after;
  };
  for (const Case& c :
       {Case{"now unsigned", std::nullopt, {5, 6}}, Case{"signed again", "Microsoft Windows", {5, 6, 7}}}) {
    SCOPED_TRACE(c.name);
    SetupRounds f;
    f.run(6, 1, kPowershell, "powershell.exe");
    f.run(5, 1, kPowershell, "powershell.exe");
    PerceptionFrame frame;
    (void)f.setup(frame);
    const RoundProcessFacts before = f.setup(frame);
    ASSERT_EQ(before.signed_processes, (std::set<std::uint32_t>{5, 6}));

    f.system->contents[kPowershell] = "other bytes";
    if (c.new_signer)
      f.system->signers[kPowershell] = *c.new_signer;
    else
      f.system->signers.erase(kPowershell);
    f.run(7, 2, kPowershell, "powershell.exe");
    const RoundProcessFacts met = f.setup(frame);
    EXPECT_EQ(met.signed_processes, (std::set<std::uint32_t>{5, 6})) << "the new process waits for its reading";
    const RoundProcessFacts after = f.setup(frame);
    EXPECT_EQ(after.signed_processes, c.signed_after);
    EXPECT_EQ(after.system_programs, c.signed_after);
  }
}

// A batch whose reading could not start goes back to the queue, is said as
// the set-up's failure, and starts again in a later round.
TEST(ProcessSetup, AReadingThatCannotStartIsStartedAgainLater) {
  SetupRounds f;
  f.run(10, 5, kSvchost, "svchost.exe -k netsvcs");
  f.system->publisher_starts_failing = 1;
  PerceptionFrame frame;
  EXPECT_THROW((void)f.setup(frame), std::runtime_error);
  EXPECT_EQ(organs::queued_paths(f.state.tables.signatures), (std::vector<std::string>{kSvchost}));
  EXPECT_TRUE(f.state.tables.signatures.reading.empty());
  RoundProcessFacts facts;
  for (int round = 0; round < 50 && facts.system_programs.empty(); ++round) facts = f.setup(frame);
  EXPECT_EQ(facts.system_programs, (std::set<std::uint32_t>{10}));
  EXPECT_EQ(f.system->batches, (std::vector<std::size_t>{1}));
}

// Rounds whose reading cannot start still build their signed and system
// programs from what was read before: a program read long ago stays trusted
// while a newcomer waits.
TEST(ProcessSetup, ARoundWhoseReadingCannotStartKeepsWhatWasRead) {
  SetupRounds f;
  f.run(10, 5, kSvchost, "svchost.exe -k netsvcs");
  PerceptionFrame frame;
  (void)f.setup(frame);
  ASSERT_EQ(f.setup(frame).system_programs, (std::set<std::uint32_t>{10}));
  f.run(11, 6, kDrop, "drop.exe");
  f.system->publisher_starts_failing = 3;
  for (int round = 0; round < 3; ++round) {
    frame.facts = RoundProcessFacts{};
    PassContext pass{frame};
    EXPECT_THROW(process_setup(f.state, f.mesh, pass), std::runtime_error) << "still said";
    EXPECT_EQ(frame.facts.signed_processes, (std::set<std::uint32_t>{10})) << round;
    EXPECT_EQ(frame.facts.system_programs, (std::set<std::uint32_t>{10})) << round;
  }
}

// A program of 200 GiB met a round before a small signed one: while the
// large one is hashed, the small one is read; the large one's signer comes
// when its own reading ends, and the ordinary lane never read it.
TEST(ProcessSetup, AHugeProgramHoldsNoOtherReadingBack) {
  SetupRounds f;
  constexpr const char* kHuge = R"(C:\Jeux\monde.exe)";
  f.system->identities[kHuge] = {std::uint64_t{200} << 30, 1, 1};
  f.system->signers[kHuge] = "Studio";
  f.system->large_still_reading = true;
  f.run(20, 1, kHuge, "monde.exe");
  PerceptionFrame frame;
  (void)f.setup(frame);
  f.run(21, 2, kSvchost, "svchost.exe -k netsvcs");
  RoundProcessFacts facts;
  int rounds = 0;
  for (; rounds < 50 && !facts.system_programs.contains(21); ++rounds) facts = f.setup(frame);
  EXPECT_LE(rounds, 3) << "the small one waits for no large file";
  const organs::Signatures& signatures = f.state.tables.signatures;
  ASSERT_EQ(signatures.large_reading.size(), 1u);
  EXPECT_EQ(signatures.large_reading[0].path, kHuge) << "still hashed";
  EXPECT_FALSE(facts.signed_processes.contains(20));
  EXPECT_FALSE(organs::nothing_to_read(signatures));

  f.system->large_still_reading = false;
  facts = f.setup(frame);
  EXPECT_TRUE(facts.signed_processes.contains(20));
  EXPECT_TRUE(organs::nothing_to_read(signatures));
  EXPECT_EQ(std::ranges::count(f.system->readings, std::string(kHuge)), 1) << "read once, in its own lane";
}

// A flood of short-lived programs, five new files a round (more than a batch
// reads), listed before a signed program that keeps running: the signed one is
// still read within a few rounds, and the cache keeps what runs while it stays
// bounded.
TEST(ProcessSetup, AFloodOfNewProgramsNeitherStarvesAReadingNorGrowsTheCache) {
  SetupRounds f;
  constexpr const char* kSigned = R"(C:\Program Files\Editeur\outil.exe)";
  f.system->signers[kSigned] = "Editeur";
  PerceptionFrame frame;
  std::optional<int> read_in;
  constexpr int kRounds = 1100;
  for (int round = 0; round < kRounds; ++round) {
    std::erase_if(f.system->rows, [&](const organs::ProcessTableEntry& row) {
      return row.pid != 1 && row.created + 3 <= static_cast<std::uint64_t>(round);
    });
    for (int i = 0; i < 5; ++i) {
      auto flood = row(static_cast<std::uint32_t>(1000 + 5 * round + i), "f.exe");
      flood.exe = "C:\\Temp\\f" + std::to_string(5 * round + i) + ".exe";
      flood.created = static_cast<std::uint64_t>(round);
      f.system->rows.insert(f.system->rows.begin(), std::move(flood));
    }
    if (round == 300) f.run(1, 7, kSigned, "outil.exe");
    const RoundProcessFacts facts = f.setup(frame);
    if (!read_in && facts.signed_processes.contains(1)) read_in = round - 300;
  }
  ASSERT_TRUE(read_in) << "never read while the flood lasts";
  EXPECT_LE(*read_in, 4);
  const organs::Signatures& signatures = f.state.tables.signatures;
  EXPECT_LE(signatures.cache.size(), kSignerCacheLimit + kPublisherChecksPerRound);
  EXPECT_TRUE(signatures.cache.contains(kSigned)) << "its process runs";
  EXPECT_LE(signatures.pending.size(), 3 * 5u) << "only the files of running processes wait";
}

}  // namespace
}  // namespace quorv::substrate
