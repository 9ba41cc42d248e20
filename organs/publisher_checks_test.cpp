#include "organs/publisher_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace quorv::organs {
namespace {

// A file system whose files the test replaces, and a reader that counts its
// readings and signer checks.
struct FakeFile {
  FileIdentity identity;
  std::optional<std::string> signer;
  std::string content = "signed bytes";
  bool readable = true;
};
struct FakeFiles {
  std::map<std::string, FakeFile> files;
  std::map<std::string, int> readings;
  std::map<std::string, int> checks;

  // The file's content, held as it was when opened.
  struct Opened final : ProgramFile {
    Opened(FakeFiles& fs, std::string path, FakeFile file) : fs(fs), path(std::move(path)), file(std::move(file)) {}
    FileIdentity identity() const override { return file.identity; }
    std::optional<std::size_t> read(std::span<std::uint8_t> block) override {
      const std::size_t n = std::min(block.size(), file.content.size() - at);
      std::copy_n(file.content.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
      at += n;
      return n;
    }
    std::optional<std::string> signer() override {
      ++fs.checks[path];
      return file.signer;
    }
    FakeFiles& fs;
    std::string path;
    FakeFile file;
    std::size_t at = 0;
  };

  PublisherProbe probe() {
    return {.open = [this](std::string_view path) -> std::unique_ptr<ProgramFile> {
              ++readings[std::string(path)];
              const auto f = files.find(std::string(path));
              if (f == files.end() || !f->second.readable) return nullptr;
              return std::make_unique<Opened>(*this, std::string(path), f->second);
            },
            .identify = [this](std::string_view path) -> std::optional<FileIdentity> {
              const auto f = files.find(std::string(path));
              return f == files.end() ? std::nullopt : std::optional(f->second.identity);
            }};
  }
};

// A batch read at once, as its lane's thread reads it.
std::vector<PublisherResult> read_batch(const std::vector<PublisherRequest>& batch, const PublisherProbe& probe,
                                        const LaneRules& rules) {
  std::vector<PublisherResult> results;
  for (const PublisherRequest& request : batch)
    results.push_back(read_request(request, identity_before(request, probe), probe, rules));
  return results;
}

TEST(PublisherChecks, MicrosoftByTheCorporationOrAWindowsPublisherName) {
  for (std::string_view name : {"Microsoft Corporation", "Microsoft Windows", "Microsoft Windows Publisher",
                                "Microsoft Windows Hardware Compatibility Publisher"})
    EXPECT_TRUE(is_microsoft_signer(name)) << name;
  for (std::string_view name : {"Microsoft Window", "Microsoft Corp", "microsoft corporation", "Microsoft Corporation ",
                                "Microsoft", "microsoft windows publisher", " Microsoft Windows", ""})
    EXPECT_FALSE(is_microsoft_signer(name)) << name;
}

TEST(PublisherChecks, ASignerHoldsOnlyWhileAReadingFindsTheSameContent) {
  const std::string svchost = "C:\\Windows\\System32\\svchost.exe";
  FakeFiles fs;
  fs.files[svchost] = {{100, 1, 9}, "Microsoft Windows"};
  const PublisherProbe probe = fs.probe();

  PublisherRequest request{svchost, std::nullopt};
  request.latest = read_publisher(request, probe);
  EXPECT_TRUE(found_microsoft(*request.latest));
  EXPECT_EQ(fs.checks[svchost], 1);
  request.latest = read_publisher(request, probe);
  EXPECT_TRUE(found_microsoft(*request.latest));
  EXPECT_EQ(fs.readings[svchost], 2) << "read again, without its signer check";
  EXPECT_EQ(fs.checks[svchost], 1) << "the same content keeps its signer";

  struct Change {
    const char* what;
    FakeFile file;
    bool microsoft;
  };
  const Change changes[] = {
      {"other bytes of the same size, times put back", {{100, 1, 9}, std::nullopt, "unsigned bytes"}, false},
      {"signed bytes again", {{100, 1, 9}, "Microsoft Windows"}, true},
      {"another program at the path", {{100, 2, 9}, "Evil Ltd"}, false},
      {"another file", {{100, 2, 11}, "Microsoft Windows"}, true},
  };
  int checks = 1;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    fs.files[svchost] = change.file;
    request.latest = read_publisher(request, probe);
    EXPECT_EQ(found_microsoft(*request.latest), change.microsoft);
    EXPECT_EQ(fs.checks[svchost], ++checks);
  }
}

// A file that cannot be read is neither signed nor a system program; that
// finding stands, without another attempt, while its identity stays.
TEST(PublisherChecks, AnUnreadableFileIsFoundUnsignedUntilItsIdentityChanges) {
  const std::string locked = "C:\\Users\\u\\locked.exe";
  FakeFiles fs;
  fs.files[locked] = {{100, 1, 9}, "Microsoft Windows", "signed bytes", false};
  const PublisherProbe probe = fs.probe();
  PublisherRequest request{locked, std::nullopt};
  request.latest = read_publisher(request, probe);
  EXPECT_EQ(request.latest->identity, (FileIdentity{100, 1, 9}));
  EXPECT_FALSE(request.latest->digest);
  EXPECT_FALSE(request.latest->signer);
  EXPECT_EQ(fs.readings[locked], 1);

  fs.files[locked].readable = true;
  request.latest = read_publisher(request, probe);
  EXPECT_FALSE(request.latest->signer) << "the same file, not read again";
  EXPECT_EQ(fs.readings[locked], 1);

  fs.files[locked].identity.last_write = 2;
  request.latest = read_publisher(request, probe);
  EXPECT_TRUE(found_microsoft(*request.latest)) << "written since: read";

  const std::string gone = "C:\\Users\\u\\gone.exe";
  request = {gone, read_publisher({gone, std::nullopt}, probe)};
  EXPECT_FALSE(request.latest->identity);
  EXPECT_FALSE(read_publisher(request, probe).signer);
  EXPECT_EQ(fs.readings[gone], 1) << "still no file: nothing to read";
  fs.files[gone] = {{5, 5, 5}, "Vendor"};
  EXPECT_EQ(read_publisher(request, probe).signer, "Vendor");
}

// Each batch takes the oldest waiting paths: a path waits at most as many
// batches as there are paths before it, however many newer ones keep coming.
// A path that only processes asked for leaves once none asks for it; one a
// decision waits for stays until it is read.
TEST(PublisherChecks, EachBatchTakesTheOldestPathsStillAskedForAndIsDatedByItsStart) {
  Signatures signatures;
  signatures.round = 3;
  for (const char* path : {"old", "a", "b", "c", "d", "e"})
    ask_for_reading(signatures, path, Asker::running_process, 256);
  ask_for_reading(signatures, "c", Asker::decision, 256);
  ask_for_reading(signatures, "full", Asker::running_process, 5);  // the room of running processes is full
  signatures.cache["e"] = {.identity = FileIdentity{1, 1, 1}, .signer = "Vendor", .read_in = 1};
  const std::vector<PublisherRequest> batch = start_publisher_batch(signatures, 4);
  std::vector<std::string> paths;
  for (const PublisherRequest& request : batch) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"old", "a", "b", "c"}));
  EXPECT_EQ(queued_paths(signatures), (std::vector<std::string>{"d", "e"}));
  EXPECT_TRUE(asked_for(signatures, "old") && asked_for(signatures, "e"));
  EXPECT_TRUE(start_publisher_batch(signatures, 4).empty()) << "one batch at a time";

  signatures.round = 5;
  store_publisher_results(signatures, {{"old", {.signer = "Vendor"}}});
  EXPECT_EQ(signatures.cache.at("old").read_in, 3u) << "dated by the round it started in";
  EXPECT_FALSE(asked_for(signatures, "old"));
  EXPECT_TRUE(asked_for(signatures, "a")) << "the rest of the batch is still read";
  EXPECT_TRUE(start_publisher_batch(signatures, 4).empty());
  store_publisher_results(signatures, {{"c"}, {"a"}, {"b"}});
  ask_for_reading(signatures, "e", Asker::running_process, 256);
  ask_for_reading(signatures, "kept", Asker::decision, 256);
  const std::vector<PublisherRequest> next = start_publisher_batch(signatures, 4);
  ASSERT_EQ(next.size(), 2u) << "d was not asked for since round 3";
  EXPECT_EQ(next[0].path, "e");
  EXPECT_EQ(next[0].latest->signer, "Vendor") << "with its latest finding";
  EXPECT_EQ(next[1].path, "kept");

  // A batch that could not start goes back before the others, kept.
  ask_for_reading(signatures, "z", Asker::running_process, 256);
  signatures.reading = {{.path = "x"}, {.path = "y"}};
  put_batch_back(signatures);
  EXPECT_TRUE(signatures.reading.empty());
  EXPECT_EQ(queued_paths(signatures), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_TRUE(signatures.pending[0].kept && !signatures.pending[2].kept);
}

// A batch gives one place to each class that waits, the classes in turn, and
// the places left to questions first, then running processes: a lane that
// reads one file at a time serves the classes in turn. A full room refuses the
// path that asks and gives up none it holds.
TEST(PublisherChecks, EachClassThatWaitsIsServedInTurnAndAFullRoomRefusesOnlyTheNewPath) {
  Signatures signatures;
  const auto ask = [&](const std::vector<std::string>& paths, Asker asker) {
    for (const std::string& path : paths) ask_for_reading(signatures, path, asker, 3);
  };
  const auto batch = [&](std::size_t count) {
    std::vector<std::string> paths;
    for (const PublisherRequest& request : start_publisher_batch(signatures, count)) paths.push_back(request.path);
    signatures.reading.clear();  // read at once
    return paths;
  };
  signatures.round = 1;
  ask({"run1", "run2", "run3", "run4"}, Asker::running_process);
  ask({"dec1", "dec2"}, Asker::decision);
  ask({"q1", "q2"}, Asker::question);
  const std::vector<std::string> queued{"run1", "run2", "run3", "dec1", "dec2", "q1"};
  EXPECT_EQ(queued_paths(signatures), queued) << "run4 and q2 refused: their rooms are full";
  ask({"run1"}, Asker::decision);
  ask({"run4"}, Asker::running_process);
  EXPECT_EQ(queued_paths(signatures), queued) << "run1 stays; the queue holds twice a room: run4 refused";

  const auto round = [&](const std::vector<std::string>& running) {
    ++signatures.round;
    ask(running, Asker::running_process);
  };
  round({"run2", "run3"});
  EXPECT_EQ(batch(1), (std::vector<std::string>{"q1"}));
  round({"run2", "run3"});
  EXPECT_EQ(batch(1), (std::vector<std::string>{"run2"}));
  round({"run3"});
  EXPECT_EQ(batch(1), (std::vector<std::string>{"run1"})) << "the oldest that a decision waits for";
  round({"run3"});
  EXPECT_EQ(batch(1), (std::vector<std::string>{"run3"})) << "no question waits: the running processes' turn";
  ask({"q3"}, Asker::question);
  round({"run5", "run6"});
  EXPECT_EQ(batch(4), (std::vector<std::string>{"q3", "run5", "run6", "dec1"}));
  round({});
  EXPECT_EQ(batch(4), (std::vector<std::string>{"dec2"}));
  EXPECT_TRUE(signatures.pending.empty());
}

// The ordinary lane hands a file of the large size over unread; it waits for
// the large lane, which the ordinary batches pass by. A large batch that could
// not start goes back to the large lane, and while one is read something is
// still to be read.
TEST(PublisherChecks, ALargeFileIsReadInItsOwnLane) {
  FakeFiles fs;
  fs.files["huge"] = {{kLargeProgramSize, 1, 1}, "Studio"};
  fs.files["small"] = {{kLargeProgramSize - 1, 1, 2}, "Vendor"};
  const PublisherProbe probe = fs.probe();
  Signatures signatures;
  signatures.round = 1;
  for (const char* path : {"huge", "small"}) ask_for_reading(signatures, path, Asker::running_process, 256);
  std::vector<PublisherResult> results = read_batch(start_publisher_batch(signatures, 4), probe, kOrdinaryLane);
  EXPECT_EQ(fs.readings["huge"], 0) << "handed over unread";
  EXPECT_EQ(results[1].found.signer, "Vendor");
  store_publisher_results(signatures, std::move(results));
  EXPECT_FALSE(signatures.cache.contains("huge"));
  EXPECT_EQ(signatures.pending, (std::vector<QueuedPath>{{"huge", 1, false, true, 1, nullptr, 1}}));

  ask_for_reading(signatures, "next", Asker::running_process, 256);
  const std::vector<PublisherRequest> ordinary = start_publisher_batch(signatures, 4);
  ASSERT_EQ(ordinary.size(), 1u);
  EXPECT_EQ(ordinary[0].path, "next") << "the ordinary lane passes it by";
  EXPECT_EQ(start_publisher_batch(signatures, 4, ReadingLane::large).size(), 1u) << "beside the ordinary batch";
  ask_for_reading(signatures, "huge", Asker::decision, 256);
  EXPECT_TRUE(signatures.pending.empty()) << "read already";
  signatures.round = 2;
  put_batch_back(signatures, ReadingLane::large);
  EXPECT_EQ(signatures.pending, (std::vector<QueuedPath>{{"huge", 2, true, true, 1, nullptr, 1}}));
  ASSERT_EQ(signatures.reading.size(), 1u);
  EXPECT_EQ(signatures.reading[0].path, "next");

  const std::vector<PublisherRequest> large = start_publisher_batch(signatures, 4, ReadingLane::large);
  store_publisher_results(signatures, read_batch(ordinary, probe, kOrdinaryLane));
  EXPECT_FALSE(nothing_to_read(signatures)) << "the large file is still read";
  store_publisher_results(signatures, read_batch(large, probe, kLargeLane), ReadingLane::large);
  EXPECT_TRUE(nothing_to_read(signatures));
  EXPECT_EQ(signatures.cache.at("huge").signer, "Studio");
  EXPECT_EQ(signatures.cache.at("huge").read_in, 2u);
}

TEST(PublisherChecks, ASystemProgramNeedsTheFolderAndAMicrosoftSignature) {
  struct Case {
    const char* exe;
    std::optional<std::string> signer;
    bool system;
    const char* why;
  };
  const Case cases[] = {
      {"c:\\windows\\system32\\svchost.exe", "Microsoft Windows", true, "letter case"},
      {"C:\\Windows\\WinSxS\\x.exe", "Microsoft Corporation", true, "winsxs"},
      {"C:\\Windows\\System32\\wbem\\WmiPrvSE.exe", "Microsoft Windows", true, "a subfolder"},
      {"C:\\Windows\\System32\\Tasks\\drop.exe", std::nullopt, false, "a writable subfolder, unsigned"},
      {"C:\\Windows\\System32\\Tasks\\drop.exe", "Evil Ltd", false, "signed by another"},
      {"C:\\Windows\\System32Evil\\x.exe", "Microsoft Windows", false, "a folder that only begins alike"},
      {"C:\\Windows\\SysWOW64\\planted.exe", std::nullopt, false, "the place alone is not trust"},
      {"C:\\Users\\u\\svchost.exe", "Microsoft Windows", false, "outside the folders"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_system_program(in_system_folder(c.exe, "C:\\Windows\\"), c.signer), c.system) << c.why;
  EXPECT_TRUE(in_system_folder("C:/Windows/System32/cmd.exe", "C:\\Windows"));
  EXPECT_TRUE(in_system_folder("C:\\Windows\\WinSxS\\amd64_a_31bf\\b.exe", "C:\\Windows"));
  EXPECT_FALSE(in_system_folder("cmd.exe", "C:\\Windows"));
  EXPECT_FALSE(in_system_folder("C:\\Windows\\System32\\", "C:\\Windows")) << "the folder itself";
}

TEST(PublisherChecks, SystemFoldersOfTheSystemRoot) {
  struct Case {
    const char* exe;
    bool inside;
  };
  const Case cases[] = {{R"(C:\Windows\System32\svchost.exe)", true},    {R"(c:/windows/SysWOW64/x.exe)", true},
                        {R"(C:\Windows\WinSxS\amd64_x\y.exe)", true},    {R"(C:\Windows\System32\)", false},
                        {R"(C:\Windows\System32\..\Temp\x.exe)", false}, {R"(C:\Windows\Temp\x.exe)", false},
                        {R"(D:\Windows\System32\x.exe)", false}};
  for (const Case& c : cases) EXPECT_EQ(in_system_folder(c.exe, "C:\\Windows"), c.inside) << c.exe;
}

// One round of the lanes, each asking for `running` first: the findings
// stored, the next batches read at once. The large lane reads in slices of
// `slice` bytes.
void lanes_round(Signatures& signatures, const std::vector<std::string>& running, const PublisherProbe& probe,
                 std::uint64_t slice, bool large_lane = true) {
  ++signatures.round;
  for (const std::string& path : running)
    if (!signatures.cache.contains(path)) ask_for_reading(signatures, path, Asker::running_process, 256);
  const LaneRules large{ReadingLane::large, slice, kLargeLane.deadline};
  store_publisher_results(signatures, read_batch(start_publisher_batch(signatures, 4), probe, kOrdinaryLane),
                          ReadingLane::ordinary, 1024);
  if (large_lane)
    store_publisher_results(signatures,
                            read_batch(start_publisher_batch(signatures, 1, ReadingLane::large), probe, large),
                            ReadingLane::large, 1024);
}

// Large files are read the longest waiting first, and a file larger than a
// slice gives way after each slice to the others, its reading going on where
// it stopped: a large program met after a huge one is read before the huge
// one ends, and the huge one's digest is that of its whole content.
TEST(PublisherChecks, LargeFilesAreReadOldestFirstAndAHugeOneInSlicesBetweenThem) {
  constexpr std::uint64_t kSlice = 1 << 16;
  FakeFiles fs;
  fs.files["huge"] = {{std::uint64_t{200} << 30, 1, 1}, "Studio", std::string(5 * kSlice, 'h')};
  fs.files["first"] = {{kLargeProgramSize, 1, 2}, "Vendor"};
  fs.files["second"] = {{kLargeProgramSize, 1, 3}, "Vendor"};
  const PublisherProbe probe = fs.probe();
  Signatures signatures;
  std::vector<std::string> read_order;
  const auto round = [&](std::vector<std::string> running, bool large_lane = true) {
    const std::size_t before = signatures.cache.size();
    lanes_round(signatures, running, probe, kSlice, large_lane);
    for (const auto& [path, found] : signatures.cache)
      if (std::ranges::find(read_order, path) == read_order.end()) read_order.push_back(path);
    ASSERT_LE(signatures.cache.size(), before + 1);
  };
  // Handed over one round apart while the large lane is busy: the one handed
  // over first is read first.
  round({"first"}, false);
  round({"first", "second"}, false);
  round({"first", "second"});
  EXPECT_EQ(read_order, (std::vector<std::string>{"first"}));
  for (int i = 0; i < 10 && !signatures.cache.contains("huge"); ++i) round({"second", "huge"});
  EXPECT_EQ(read_order, (std::vector<std::string>{"first", "second", "huge"}));
  ASSERT_TRUE(signatures.cache.contains("huge"));
  EXPECT_EQ(signatures.cache.at("huge").digest, sys::sha256(fs.files["huge"].content));
  EXPECT_EQ(signatures.cache.at("huge").signer, "Studio");
  EXPECT_EQ(fs.readings["huge"], 1) << "opened once, read on slice after slice";

  // Met after the huge one's reading began, another large file is read
  // before the huge one is over.
  read_order.clear();
  signatures.cache.clear();
  fs.files["huge"].identity.last_write = 2;
  round({"huge"});
  round({"huge"});
  round({"huge", "third"});
  fs.files["third"] = {{kLargeProgramSize, 1, 4}, "Vendor"};
  for (int i = 0; i < 10 && !signatures.cache.contains("huge"); ++i) round({"huge", "third"});
  EXPECT_EQ(read_order, (std::vector<std::string>{"third", "huge"}));
}

// Huge files of more live processes than the queue holds leave room for a
// program not yet asked for: it joins the queue and is read.
TEST(PublisherChecks, HugeFilesOfManyProcessesLeaveTheQueueRoomForANewProgram) {
  FakeFiles fs;
  std::vector<std::string> huge;
  for (int i = 0; i < 300; ++i) {
    huge.push_back("huge" + std::to_string(i));
    fs.files[huge.back()] = {
        {std::uint64_t{1} << 40, 1, static_cast<std::uint64_t>(i)}, std::nullopt, std::string(1 << 17, 'h')};
  }
  fs.files["new"] = {{100, 1, 1000}, "Vendor"};
  const PublisherProbe probe = fs.probe();
  Signatures signatures;
  for (int r = 0; r < 100; ++r) lanes_round(signatures, huge, probe, 1 << 16);
  EXPECT_EQ(std::ranges::count(signatures.pending, true, &QueuedPath::large), 300) << "none read to its end yet";
  huge.push_back("new");
  for (int r = 0; r < 3 && !signatures.cache.contains("new"); ++r) lanes_round(signatures, huge, probe, 1 << 16);
  ASSERT_TRUE(signatures.cache.contains("new")) << "never queued";
  EXPECT_EQ(signatures.cache.at("new").signer, "Vendor");
}

// A probe whose files can be held in their opening, as an opportunistic lock
// or a stalled network share holds the system's open. Shared with the reading
// threads, which may outlive the test.
struct BlockingFiles : std::enable_shared_from_this<BlockingFiles> {
  FakeFiles fs;
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> blocked;
  std::set<std::string> entered;

  std::shared_ptr<const PublisherProbe> probe() {
    return std::make_shared<const PublisherProbe>(PublisherProbe{
        .open =
            [self = shared_from_this()](std::string_view path) {
              std::unique_lock lock(self->mutex);
              self->entered.insert(std::string(path));
              self->changed.notify_all();
              self->changed.wait(lock, [&] { return !self->blocked.contains(std::string(path)); });
              lock.unlock();
              return self->fs.probe().open(path);
            },
        .identify = [self = shared_from_this()](std::string_view path) { return self->fs.probe().identify(path); }});
  }
  void release(const std::string& path) {
    const std::lock_guard lock(mutex);
    blocked.erase(path);
    changed.notify_all();
  }
};

// Takes the reader's findings until `done` holds; they come from its thread.
std::vector<PublisherResult> take_until(PublisherReader& reader,
                                        const std::function<bool(const std::vector<PublisherResult>&)>& done) {
  std::vector<PublisherResult> taken;
  for (;;) {
    for (PublisherResult& result : reader.take()) taken.push_back(std::move(result));
    if (done(taken)) return taken;
    std::this_thread::yield();
  }
}

std::vector<std::string> paths_of(const std::vector<PublisherResult>& results) {
  std::vector<std::string> paths;
  for (const PublisherResult& result : results) paths.push_back(result.path);
  return paths;
}

// Each file's finding is taken as soon as it is read, before the batch ends;
// a file whose opening never returns is overdue past the deadline, and the
// rest of the batch is returned, to be read in the next batch on another
// thread.
TEST(PublisherChecks, AReadingPastItsDeadlineIsOverdueAndTheLaneGoesOn) {
  const auto files = std::make_shared<BlockingFiles>();
  for (const char* path : {"first", "stuck", "after", "next"})
    files->fs.files[path] = {{10, 1, static_cast<std::uint64_t>(path[0])}, "Vendor"};
  files->blocked = {"stuck"};
  const auto seconds = std::make_shared<std::atomic<std::int64_t>>(0);
  const auto clock = [seconds] { return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds->load())); };
  PublisherReader reader(files->probe(), kOrdinaryLane, "quorv-test", clock);
  ASSERT_TRUE(reader.start({{"first"}, {"stuck"}, {"after"}}));
  EXPECT_FALSE(reader.start({{"next"}})) << "one batch at a time";

  const std::vector<PublisherResult> early = take_until(reader, [](const auto& taken) { return !taken.empty(); });
  EXPECT_EQ(paths_of(early), std::vector<std::string>{"first"}) << "stored while the batch is still read";
  {
    std::unique_lock lock(files->mutex);
    files->changed.wait(lock, [&] { return files->entered.contains("stuck"); });
  }
  *seconds = std::chrono::duration_cast<std::chrono::seconds>(kOrdinaryLane.deadline).count() - 1;
  EXPECT_TRUE(reader.take().empty()) << "within its deadline";
  *seconds += 1;
  const std::vector<PublisherResult> late = reader.take();
  ASSERT_EQ(paths_of(late), (std::vector<std::string>{"stuck", "after"}));
  EXPECT_TRUE(late[0].found.overdue);
  EXPECT_EQ(late[0].found.identity, files->fs.files["stuck"].identity) << "its identity, so it is not tried again";
  EXPECT_FALSE(late[0].found.digest);
  EXPECT_EQ(late[1].kind, PublisherResult::Kind::returned) << "it waits in its turn for the next batch";

  ASSERT_TRUE(reader.start({{"after"}, {"next"}})) << "on another thread";
  const std::vector<PublisherResult> next = take_until(reader, [](const auto& taken) { return taken.size() == 2; });
  EXPECT_EQ(paths_of(next), (std::vector<std::string>{"after", "next"}));
  EXPECT_EQ(next[0].found.signer, "Vendor");
  files->release("stuck");
}

}  // namespace
}  // namespace quorv::organs
