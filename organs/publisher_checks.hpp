#pragma once
// Publisher checks of program files: a queue of paths waiting for a reading
// and a cache of what each path's latest reading found, the signer kept with
// the digest of the content it was found in. Identity and times can be put
// back by whoever may write the file, so only a reading of the content tells
// that a signer still holds. Readings read whole files: they run away from the
// loop, one batch at a time in each of two lanes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// One reading of a whole file, its identity, digest and signer all taken
// while no other program can write it.
struct FileReading {
  FileIdentity identity;
  sys::Sha256Digest digest{};
  std::optional<std::string> signer;  // the verified signer, when asked for; none for an unsigned file
};

// The file system and the signer check, replaceable in tests.
struct PublisherProbe {
  // None when the file cannot be opened or read to its end. The signature is
  // verified only when `signer_check` is set.
  std::function<std::optional<FileReading>(std::string_view path, bool signer_check)> read_file;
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
};

// A path to read, with what its latest reading found, if any.
struct PublisherRequest {
  std::string path;
  std::optional<CheckedSigner> latest;
};

struct PublisherResult {
  std::string path;
  CheckedSigner found;
  bool large = false;  // not read: its file is for the large lane
};

// Two readings run side by side: the ordinary lane reads batches of files
// under `kLargeProgramSize` bytes and hands the larger ones, unread, over to
// the large lane, which reads them one at a time. Hashing a file of hundreds
// of gigabytes holds no other program's reading back.
enum class ReadingLane : std::size_t { ordinary, large };
inline constexpr std::uint64_t kLargeProgramSize = std::uint64_t{64} << 20;

// A path waiting for its reading. One that only running processes ask for
// leaves the queue once no process asked for it in the round a batch starts:
// its processes ended. One that a decision waits for stays until it is read.
struct QueuedPath {
  std::string path;
  std::uint64_t asked_in = 0;  // the latest round it was asked for
  bool kept = false;           // a decision waits for its reading
  bool large = false;          // read in the large lane
  bool operator==(const QueuedPath&) const = default;
};

struct Signatures {
  std::vector<QueuedPath> pending;         // oldest first
  std::vector<std::string> reading;        // the paths of the ordinary lane's batch under way, until stored
  std::uint64_t reading_since = 0;         // the round that batch started in
  std::vector<std::string> large_reading;  // the large lane's file under way, until stored
  std::uint64_t large_reading_since = 0;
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
// already queued keeps its place; a new one joins the end while the queue holds
// fewer than `limit`. `kept` when a decision waits for the reading.
void ask_for_reading(Signatures& signatures, const std::string& path, bool kept, std::size_t limit);

// The queued paths, oldest first.
std::vector<std::string> queued_paths(const Signatures& signatures);

// The next batch of `lane`, unless one is under way in it: the queued paths
// that no process asked for in this round leave first, then the `count` oldest
// of the lane are taken, so that no path waits behind newer ones. They leave
// the queue and are read until their results are stored.
std::vector<PublisherRequest> start_publisher_batch(Signatures& signatures, std::size_t count,
                                                    ReadingLane lane = ReadingLane::ordinary);

// The batch under way in `lane` goes back to the front of the queue, unread,
// kept, as when its reading could not start.
void put_batch_back(Signatures& signatures, ReadingLane lane = ReadingLane::ordinary);

// The finished batch's findings, dated by the round the batch started in. A
// file handed over to the large lane goes back to the front of the queue.
void store_publisher_results(Signatures& signatures, std::vector<PublisherResult> results,
                             ReadingLane lane = ReadingLane::ordinary);

// Past `limit` entries, the cache drops the oldest readings that neither
// `in_use` nor the queue or the batch under way names, then the oldest of the
// rest, down to `limit`.
void bound_cache(Signatures& signatures, const std::vector<std::string_view>& in_use, std::size_t limit);

// One reading of a path: a whole-file read, to run away from the loop. The
// latest reading's signer stands when the file's identity and digest are the
// same; otherwise the signature is checked again. A file that could not be
// read keeps that finding while its identity stays.
CheckedSigner read_publisher(const PublisherRequest& request, const PublisherProbe& probe);
// The readings of a batch of `lane`, in its order. The ordinary lane reads no
// file of `kLargeProgramSize` bytes or more: it hands it over.
std::vector<PublisherResult> read_publishers(const std::vector<PublisherRequest>& batch, const PublisherProbe& probe,
                                             ReadingLane lane);

// A program of the system itself: its file lies in the system32, syswow64 or
// winsxs folder of `windows_folder`, at any depth and never through "..", AND
// its verified signer is Microsoft's. Some of their subfolders are writable by
// standard users, so the place alone proves nothing.
// The folder test is made once per process, apart from the signer's.
bool in_system_folder(std::string_view exe, std::string_view windows_folder);
bool is_system_program(bool in_system_folder, const std::optional<std::string>& signer);

}  // namespace quorv::organs
