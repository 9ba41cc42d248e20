#include "perception/process_setup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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

// A lane whose thread cannot start holds the other lane's batch back in no
// round: the large lane starts its file while the ordinary lane's start fails.
TEST(ProcessSetup, ALaneWhoseReadingCannotStartHoldsTheOtherLaneInNoRound) {
  SetupRounds f;
  constexpr const char* kHuge = R"(C:\Jeux\monde.exe)";
  f.system->identities[kHuge] = {std::uint64_t{200} << 30, 1, 1};
  f.run(20, 1, kHuge, "monde.exe");
  PerceptionFrame frame;
  (void)f.setup(frame);  // the ordinary lane hands it over
  f.run(21, 2, kSvchost, "svchost.exe -k netsvcs");
  f.system->publisher_starts_failing = 1;
  EXPECT_THROW((void)f.setup(frame), std::runtime_error);
  const organs::Signatures& signatures = f.state.tables.signatures;
  EXPECT_EQ(organs::queued_paths(signatures), (std::vector<std::string>{kSvchost}));
  ASSERT_EQ(signatures.large_reading.size(), 1u) << "started in the round of the failure";
  EXPECT_EQ(signatures.large_reading[0].path, kHuge);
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

// Program files read by the system's own readers, on real threads: chosen
// files hold their opening until released, as a stalled share holds it; the
// readers' clock is moved by hand and their thread starts can be refused.
// Shared with the threads, which may outlive the test's readers.
struct ThreadedFiles {
  struct File {
    organs::FileIdentity identity;
    std::string signer;
  };
  std::map<std::string, File> files;  // laid out before any reading
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> held;
  std::set<std::string> entered;
  std::atomic<std::int64_t> seconds = 0;
  std::atomic<int> refused_starts = 0;

  struct Opened final : organs::ProgramFile {
    Opened(File file, std::string bytes) : file(std::move(file)), bytes(std::move(bytes)) {}
    organs::FileIdentity identity() const override { return file.identity; }
    std::optional<std::size_t> read(std::span<std::uint8_t> block) override {
      const std::size_t n = std::min(block.size(), bytes.size() - at);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
      at += n;
      return n;
    }
    std::optional<std::string> signer() override { return file.signer; }
    File file;
    std::string bytes;
    std::size_t at = 0;
  };

  bool was_entered(const std::string& path) {
    const std::lock_guard lock(mutex);
    return entered.contains(path);
  }
  void release(const std::string& path) {
    const std::lock_guard lock(mutex);
    held.erase(path);
    changed.notify_all();
  }
};

organs::PublisherReader threaded_reader(const std::shared_ptr<ThreadedFiles>& files, organs::LaneRules rules) {
  organs::PublisherProbe probe{.open = [files](std::string_view path) -> std::unique_ptr<organs::ProgramFile> {
                                 const std::string file(path);
                                 std::unique_lock lock(files->mutex);
                                 files->entered.insert(file);
                                 files->changed.wait(lock, [&] { return !files->held.contains(file); });
                                 const auto found = files->files.find(file);
                                 if (found == files->files.end()) return nullptr;
                                 return std::make_unique<ThreadedFiles::Opened>(found->second, file);
                               },
                               .identify = [files](std::string_view path) -> std::optional<organs::FileIdentity> {
                                 const auto found = files->files.find(std::string(path));
                                 return found == files->files.end() ? std::nullopt
                                                                    : std::optional(found->second.identity);
                               }};
  return organs::PublisherReader(
      std::make_shared<const organs::PublisherProbe>(std::move(probe)), rules, "quorv-test",
      [files] { return std::chrono::steady_clock::time_point(std::chrono::seconds(files->seconds.load())); },
      [files](std::string name, std::function<void()> body) {
        if (files->refused_starts.exchange(0) > 0) return false;
        return sys::start_detached_thread(std::move(name), std::move(body));
      });
}

// The fixture system, its publisher readings made on real threads.
class ThreadedReadings final : public PerceptionPlatform {
 public:
  ThreadedReadings(std::shared_ptr<FakePerception> rest, const std::shared_ptr<ThreadedFiles>& files)
      : rest_(std::move(rest)),
        readers_{threaded_reader(files, organs::kOrdinaryLane), threaded_reader(files, organs::kLargeLane)} {}

  bool start_publisher_reading(organs::ReadingLane lane, std::vector<organs::PublisherRequest> batch) override {
    return readers_[static_cast<std::size_t>(lane)].start(std::move(batch));
  }
  std::vector<organs::PublisherResult> finished_publisher_reading(organs::ReadingLane lane) override {
    return readers_[static_cast<std::size_t>(lane)].take();
  }
  std::chrono::steady_clock::time_point now() override { return rest_->now(); }
  std::unique_ptr<organs::ProcessTable> process_table() override { return rest_->process_table(); }
  std::uint32_t processor_count() override { return rest_->processor_count(); }
  std::string system_root() override { return rest_->system_root(); }
  std::uint8_t elevation(std::uint32_t pid) override { return rest_->elevation(pid); }
  organs::PresenceRecord local_presence() override { return rest_->local_presence(); }
  std::uint32_t own_pid() override { return rest_->own_pid(); }
  organs::SystemClocks system_clocks() override { return rest_->system_clocks(); }
  std::optional<ProcessCost> process_cost(std::uint32_t pid) override { return rest_->process_cost(pid); }
  organs::Resolution name_resolution() override { return rest_->name_resolution(); }
  void start_extension_reading() override { rest_->start_extension_reading(); }
  std::optional<organs::ExtensionInventory> finished_extension_reading() override {
    return rest_->finished_extension_reading();
  }

 private:
  std::shared_ptr<FakePerception> rest_;
  std::array<organs::PublisherReader, 2> readers_;
};

// Set-up rounds, the reading threads at work between them, until `done` holds
// of a round's facts; false when it never does.
bool rounds_until(SetupRounds& f, PerceptionFrame& frame, const std::function<bool(const RoundProcessFacts&)>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    if (done(f.setup(frame))) return true;
    std::this_thread::yield();
  }
  return false;
}

// In each lane, a reading outlasts its deadline, the next thread start is
// refused, then starts are granted again: the refusal is said and its round
// still has the programs read before; every other file of the batch is read
// in the end and nothing stays under way.
TEST(ProcessSetup, AReadingPastItsDeadlineThenARefusedStartLeavesNoFileUnread) {
  struct Case {
    const char* lane;
    std::uint64_t size;
    organs::LaneRules rules;
  };
  for (const Case& c :
       {Case{"ordinary", 4096, organs::kOrdinaryLane}, Case{"large", organs::kLargeProgramSize, organs::kLargeLane}}) {
    SCOPED_TRACE(c.lane);
    SetupRounds f;
    auto files = std::make_shared<ThreadedFiles>();
    files->files[kSvchost] = {{4096, 1, 1}, "Microsoft Windows"};
    const std::vector<std::string> exes = {R"(C:\Apps\a.exe)", R"(C:\Apps\b.exe)", R"(C:\Apps\c.exe)",
                                           R"(C:\Apps\d.exe)"};
    for (std::uint64_t i = 0; i < exes.size(); ++i) files->files[exes[i]] = {{c.size, 1, 10 + i}, "Editeur"};
    files->held = {exes[0]};
    f.state.round.perception_platform = std::make_shared<ThreadedReadings>(f.system, files);
    f.run(10, 5, kSvchost, "svchost.exe -k netsvcs");
    PerceptionFrame frame;
    ASSERT_TRUE(rounds_until(f, frame, [](const RoundProcessFacts& facts) { return !facts.system_programs.empty(); }));
    for (std::uint32_t i = 0; i < exes.size(); ++i) f.run(20 + i, 6, exes[i].c_str(), "app.exe");
    ASSERT_TRUE(rounds_until(f, frame, [&](const RoundProcessFacts&) { return files->was_entered(exes[0]); }));

    files->seconds = std::chrono::duration_cast<std::chrono::seconds>(c.rules.deadline).count();
    files->refused_starts = 1;
    frame.facts = RoundProcessFacts{};
    PassContext pass{frame};
    EXPECT_THROW(process_setup(f.state, f.mesh, pass), std::runtime_error) << "the refused start is said";
    EXPECT_EQ(frame.facts.system_programs, (std::set<std::uint32_t>{10})) << "what was read still holds";

    const std::set<std::uint32_t> all_signed{10, 21, 22, 23};
    EXPECT_TRUE(rounds_until(f, frame, [&](const RoundProcessFacts& facts) {
      return facts.signed_processes == all_signed && organs::nothing_to_read(f.state.tables.signatures);
    }));
    const organs::Signatures& signatures = f.state.tables.signatures;
    EXPECT_TRUE(signatures.reading.empty());
    EXPECT_TRUE(signatures.large_reading.empty());
    ASSERT_TRUE(signatures.cache.contains(exes[0]));
    EXPECT_TRUE(signatures.cache.at(exes[0]).overdue);
    files->release(exes[0]);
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
