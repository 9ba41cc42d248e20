#pragma once
// Publisher checks of program files: a queue of paths waiting for a reading
// and a cache of what each path's latest reading found, the signer kept with
// the digest of the content it was found in. Identity and times can be put
// back by whoever may write the file, so only a reading of the content tells
// that a signer still holds. Readings read whole files: they run away from the
// loop, one batch at a time in each of two lanes.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sys/detached_thread.hpp"
#include "sys/sha256.hpp"

namespace quorv::organs {

// What tells a file's versions apart without reading them: a changed size or
// last write, or a different file, makes its earlier signer check worthless.
struct FileIdentity {
  std::uint64_t size = 0;
  std::uint64_t last_write = 0;  // file time, 100 ns units
  std::uint64_t file_index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A program file held open for its reading: no other program can write it
// until it is closed, so its identity, content and signer are of one version.
class ProgramFile {
 public:
  virtual ~ProgramFile() = default;
  virtual FileIdentity identity() const = 0;
  // The next bytes into `block`: 0 at the end; none when the read fails.
  virtual std::optional<std::size_t> read(std::span<std::uint8_t> block) = 0;
  // The verified signer; none for an unsigned file.
  virtual std::optional<std::string> signer() = 0;
};

// The file system and the signer check, replaceable in tests.
struct PublisherProbe {
  // None when the file cannot be opened for reading.
  std::function<std::unique_ptr<ProgramFile>(std::string_view path)> open;
  // The file's identity without its content, also of a file that cannot be
  // read; none when there is no such file.
  std::function<std::optional<FileIdentity>(std::string_view path)> identify;
};

// The probe over the real files and responses::authenticode_signer.
PublisherProbe system_publisher_probe();

// What a reading of a file found. A file that could not be read has no
// digest and no signer: it is neither signed nor a system program.
struct CheckedSigner {
  std::optional<FileIdentity> identity;  // none when no file was found
  std::optional<sys::Sha256Digest> digest;
  std::optional<std::string> signer;
  std::uint64_t read_in = 0;  // the round the latest reading of the file started in
  bool overdue = false;       // not read: its reading outlasted its deadline
};

// A large file between two slices of its reading: held open, its bytes so far
// hashed. Shared by the queue and the reading thread, used by one at a time.
struct PartialReading {
  std::optional<FileIdentity> identity;  // taken before the file was opened
  std::unique_ptr<ProgramFile> file;
  sys::Sha256 hash;
};

// A path to read, with what its latest reading found, if any.
struct PublisherRequest {
  std::string path;
  std::optional<CheckedSigner> latest;
  std::shared_ptr<PartialReading> partial;  // where its earlier slices stopped
};

struct PublisherResult {
  enum class Kind {
    read,
    handed_over,  // not read: its file is for the large lane
    unfinished,   // its slice is read; `partial` goes on at its next turn
    returned,     // not read: the thread of its batch was left behind before it
  };
  std::string path;
  CheckedSigner found;
  Kind kind = Kind::read;
  std::shared_ptr<PartialReading> partial;
};

// Two readings run side by side: the ordinary lane reads batches of files
// under `kLargeProgramSize` bytes and hands the larger ones, unread, over to
// the large lane, which reads one slice of one file at a time, the files in
// turn, the longest waiting first. Hashing a file of hundreds of gigabytes
// holds no other program's reading back.
enum class ReadingLane : std::size_t { ordinary, large };
inline constexpr std::uint64_t kLargeProgramSize = std::uint64_t{64} << 20;

// How a lane reads: a file in slices of `slice` bytes (0: whole), and each
// file or slice within `deadline`, past which that file counts as unread and
// the lane goes on without the thread that read it.
struct LaneRules {
  ReadingLane lane = ReadingLane::ordinary;
  std::uint64_t slice = 0;
  std::chrono::steady_clock::duration deadline{};
};
inline constexpr LaneRules kOrdinaryLane{ReadingLane::ordinary, 0, std::chrono::seconds(20)};
inline constexpr LaneRules kLargeLane{ReadingLane::large, std::uint64_t{256} << 20, std::chrono::seconds(30)};

// Who asks for a path's reading: a running process, whose file is asked for
// again each round while it runs; a decision, which waits for the reading up to
// a minute; a question, which waits a few rounds about a program that may be at
// work on the user's files, and asks again each round while it waits.
enum class Asker { running_process, decision, question };

// Which files a lane's batch takes first, in this order: those a question
// asked for in this round or the previous one, those a running process asked
// for in this round, then those only decisions wait for.
enum class WaitClass : std::size_t { question, running, decision };
inline constexpr std::size_t kWaitClasses = 3;

// A path waiting for its reading. One that only running processes ask for
// leaves the queue once no process asked for it in the round a batch starts:
// its processes ended. One that a decision or a question waits for stays until
// it is read.
struct QueuedPath {
  std::string path;
  std::uint64_t asked_in = 0;  // the latest round it was asked for
  bool kept = false;           // a decision or a question waits for its reading
  bool large = false;          // read in the large lane
  std::uint64_t turn = 0;      // the round it joined the queue, or its latest slice ended in
  std::shared_ptr<PartialReading> partial;
  std::uint64_t in_use_in = 0;    // the latest round a running process asked for it; 0: never
  std::uint64_t question_in = 0;  // the latest round a question asked for it; 0: never
  bool operator==(const QueuedPath&) const = default;
};

struct Signatures {
  std::vector<QueuedPath> pending;        // by turn, oldest first
  std::vector<QueuedPath> reading;        // the ordinary lane's batch under way, each path until stored
  std::uint64_t reading_since = 0;        // the round that batch started in
  std::vector<QueuedPath> large_reading;  // the large lane's file under way, until stored
  std::uint64_t large_reading_since = 0;
  // The class each lane's next batch serves first, by lane: the lanes take
  // the classes in turn.
  std::array<WaitClass, 2> first_class{WaitClass::question, WaitClass::question};
  std::unordered_map<std::string, CheckedSigner> cache;
  std::uint64_t round = 0;  // advanced by each round's set-up; readings are dated by it
};

// "Microsoft Corporation" exactly, or a name beginning with "Microsoft Windows"
// (the Windows build's publishers). The signature's chain is checked to a
// trusted root before its signer name is read, so the name cannot be forged.
bool is_microsoft_signer(std::string_view signer);
bool found_microsoft(const CheckedSigner& found);

// The cached entry of `path` when a reading started in this round or a later
// one found it; none otherwise.
const CheckedSigner* read_since(const Signatures& signatures, std::string_view path, std::uint64_t round);

// No path waits in the queue and no batch is read in either lane.
bool nothing_to_read(const Signatures& signatures);

// True while `path` waits in the queue or is read.
bool asked_for(const Signatures& signatures, std::string_view path);

// Asks for a reading of `path` in this round unless it is read now: a path
// already queued keeps its place; a new one joins the end while its room has
// place. The paths only running processes ask for have a room of `limit`
// paths, and those a decision or a question waits for another of `limit`
// (those handed over to the large lane have rooms of their own). A full room
// refuses the path that asks, and gives up none it holds: a running process
// asks again next round, and a path a decision waits for is never given up
// unread.
void ask_for_reading(Signatures& signatures, const std::string& path, Asker asker, std::size_t limit);

// The queued paths, oldest first.
std::vector<std::string> queued_paths(const Signatures& signatures);

// The class of a queued path at a batch's start in this round.
WaitClass wait_class(const Signatures& signatures, const QueuedPath& queued);

// The next batch of `lane`, unless one is under way in it: the queued paths
// that no process asked for in this round leave first, then `count` of the
// lane's paths are taken. First one place to each class with a path waiting,
// the classes in turn from the lane's `first_class`, which then passes to the
// class after the last one served so; then the places left go to the classes
// in their order (questions, running processes, decisions). Each class takes
// its oldest paths first. So a batch of several files serves every class
// that waits, and a lane that reads one file at a time serves them in turn:
// no flood of one class keeps another from its reading. The batch lists its
// paths by class, questions first. They leave the queue and are read until
// their results are stored.
std::vector<PublisherRequest> start_publisher_batch(Signatures& signatures, std::size_t count,
                                                    ReadingLane lane = ReadingLane::ordinary);

// The batch under way in `lane` goes back to the queue in its turn, unread,
// kept, as when its reading could not start.
void put_batch_back(Signatures& signatures, ReadingLane lane = ReadingLane::ordinary);

// Findings of the batch under way, as they come, dated by the round the batch
// started in; the batch is over once each of its paths is stored. A file
// handed over to the large lane, or returned, waits in its turn; one whose
// slice ended waits behind those that joined before that. A file handed over
// to the large lane joins it while its room there has place: the large lane's
// rooms hold `limit` files each, as `ask_for_reading` says.
void store_publisher_results(Signatures& signatures, std::vector<PublisherResult> results,
                             ReadingLane lane = ReadingLane::ordinary, std::size_t limit = 256);

// Past `limit` entries, the cache drops the oldest readings that neither
// `in_use` nor the queue or the batch under way names, then the oldest of the
// rest, down to `limit`.
void bound_cache(Signatures& signatures, const std::vector<std::string_view>& in_use, std::size_t limit);

// One reading of a path: a whole-file read, to run away from the loop. The
// latest reading's signer stands when the file's identity and digest are the
// same; otherwise the signature is checked. A file that could not be read, or
// not in time, keeps that finding while its identity stays.
CheckedSigner read_publisher(const PublisherRequest& request, const PublisherProbe& probe);

// The identity a request's reading starts from: that of its earlier slices,
// else the file's as it stands.
std::optional<FileIdentity> identity_before(const PublisherRequest& request, const PublisherProbe& probe);
// One request's reading in a lane, from `identity` (`identity_before`). The
// ordinary lane reads no file of `kLargeProgramSize` bytes or more: it hands
// it over.
PublisherResult read_request(const PublisherRequest& request, const std::optional<FileIdentity>& identity,
                             const PublisherProbe& probe, const LaneRules& rules);

// One lane's readings away from the loop, on a named thread that waits for
// the next batch and ends after a while without one. Each file's findings are
// taken as they come. A file read past the lane's deadline, however long its
// thread stays blocked in the system, counts as overdue: its thread is left
// behind and the rest of the batch is returned unread, to wait in its turn
// for the next batch, which starts on a new thread. With `kStuckThreads`
// threads left behind and not returned, no batch starts until one of them
// returns.
class PublisherReader {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Starts a named thread running the body to its end; false when none starts.
  using ThreadStart = std::function<bool(std::string name, std::function<void()> body)>;
  static constexpr std::size_t kStuckThreads = 4;
  static constexpr std::chrono::seconds kIdleEnd{30};

  PublisherReader(std::shared_ptr<const PublisherProbe> probe, LaneRules rules, std::string thread_name,
                  Clock now = std::chrono::steady_clock::now, ThreadStart start_thread = sys::start_detached_thread);
  // Tells its thread to end; waits for nothing.
  ~PublisherReader();
  PublisherReader(const PublisherReader&) = delete;
  PublisherReader& operator=(const PublisherReader&) = delete;

  // Starts reading `batch`; false, and nothing started, while a batch is
  // under way. Throws when no thread can be started.
  bool start(std::vector<PublisherRequest> batch);
  // The findings come since the last call, in the batch's order; it starts
  // no thread.
  std::vector<PublisherResult> take();

  struct Work;  // what the loop and one thread share

 private:
  std::shared_ptr<Work> hire(std::vector<PublisherRequest> todo);

  std::shared_ptr<const PublisherProbe> probe_;
  LaneRules rules_;
  std::string thread_name_;
  Clock now_;
  ThreadStart start_thread_;
  std::shared_ptr<std::atomic<std::size_t>> stuck_;  // threads left behind that have not returned
  std::shared_ptr<Work> work_;
};

// A program of the system itself: its file lies in the system32, syswow64 or
// winsxs folder of `windows_folder`, at any depth and never through "..", AND
// its verified signer is Microsoft's. Some of their subfolders are writable by
// standard users, so the place alone proves nothing.
// The folder test is made once per process, apart from the signer's.
bool in_system_folder(std::string_view exe, std::string_view windows_folder);
bool is_system_program(bool in_system_folder, const std::optional<std::string>& signer);

}  // namespace quorv::organs
