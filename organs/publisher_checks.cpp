#include "organs/publisher_checks.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <ranges>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <variant>

#include "sys/detached_thread.hpp"

namespace quorv::organs {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folder_form(std::string_view path) {
  std::string form(path);
  for (char& c : form) c = c == '/' ? '\\' : lower(c);
  while (!form.empty() && form.back() == '\\') form.pop_back();
  return form;
}

std::vector<QueuedPath>& reading_of(Signatures& signatures, ReadingLane lane) {
  return lane == ReadingLane::large ? signatures.large_reading : signatures.reading;
}

std::uint64_t& since_of(Signatures& signatures, ReadingLane lane) {
  return lane == ReadingLane::large ? signatures.large_reading_since : signatures.reading_since;
}

bool read_now(const Signatures& signatures, std::string_view path) {
  return std::ranges::find(signatures.reading, path, &QueuedPath::path) != signatures.reading.end() ||
         std::ranges::find(signatures.large_reading, path, &QueuedPath::path) != signatures.large_reading.end();
}

// The queue stays in turn order: a path waits behind every one whose turn
// came before or with its own.
void queue_in_turn(std::vector<QueuedPath>& pending, QueuedPath queued) {
  const auto place = std::ranges::upper_bound(pending, queued.turn, {}, &QueuedPath::turn);
  pending.insert(place, std::move(queued));
}

// The paths of a lane's queue by room: those only running processes ask
// for, and those a decision or a question waits for. A path a decision comes
// to wait for stays where it is: the queue holds at most twice `limit` paths.
struct Rooms {
  std::size_t running = 0;
  std::size_t waited = 0;

  void count(const QueuedPath& queued) { ++(queued.kept ? waited : running); }
  // Whether the room of a new path has place, counted in if so.
  bool take(bool kept, std::size_t limit) {
    if (kept ? waited >= limit : running >= limit || running + waited >= 2 * limit) return false;
    ++(kept ? waited : running);
    return true;
  }
};

}  // namespace

bool is_microsoft_signer(std::string_view signer) {
  return signer == "Microsoft Corporation" || (signer.size() > 16 && signer.starts_with("Microsoft Windows"));
}

bool found_microsoft(const CheckedSigner& found) { return found.signer && is_microsoft_signer(*found.signer); }

const CheckedSigner* read_since(const Signatures& signatures, std::string_view path, std::uint64_t round) {
  const auto cached = signatures.cache.find(std::string(path));
  return cached != signatures.cache.end() && cached->second.read_in >= round ? &cached->second : nullptr;
}

bool nothing_to_read(const Signatures& signatures) {
  return signatures.pending.empty() && signatures.reading.empty() && signatures.large_reading.empty();
}

bool asked_for(const Signatures& signatures, std::string_view path) {
  return std::ranges::find(signatures.pending, path, &QueuedPath::path) != signatures.pending.end() ||
         read_now(signatures, path);
}

void ask_for_reading(Signatures& signatures, const std::string& path, Asker asker, std::size_t limit) {
  if (read_now(signatures, path)) return;
  const std::uint64_t round = signatures.round;
  Rooms rooms;
  for (QueuedPath& queued : signatures.pending) {
    if (queued.path == path) {
      queued.asked_in = round;
      if (asker == Asker::running_process)
        queued.in_use_in = round;
      else
        queued.kept = true;
      if (asker == Asker::question) queued.question_in = round;
      return;
    }
    if (!queued.large) rooms.count(queued);
  }
  const bool kept = asker != Asker::running_process;
  if (!rooms.take(kept, limit)) return;
  queue_in_turn(signatures.pending, {.path = path,
                                     .asked_in = round,
                                     .kept = kept,
                                     .turn = round,
                                     .in_use_in = kept ? 0 : round,
                                     .question_in = asker == Asker::question ? round : 0});
}

std::vector<std::string> queued_paths(const Signatures& signatures) {
  std::vector<std::string> paths;
  for (const QueuedPath& queued : signatures.pending) paths.push_back(queued.path);
  return paths;
}

WaitClass wait_class(const Signatures& signatures, const QueuedPath& queued) {
  // A question asks after the set-up started the round's batches: the one it
  // asked in last round still counts.
  if (queued.question_in != 0 && queued.question_in + 1 >= signatures.round) return WaitClass::question;
  if (queued.in_use_in == signatures.round) return WaitClass::running;
  return WaitClass::decision;
}

std::vector<PublisherRequest> start_publisher_batch(Signatures& signatures, std::size_t count, ReadingLane lane) {
  std::vector<PublisherRequest> batch;
  std::vector<QueuedPath>& reading = reading_of(signatures, lane);
  if (!reading.empty()) return batch;
  std::erase_if(signatures.pending,
                [&](const QueuedPath& queued) { return !queued.kept && queued.asked_in < signatures.round; });
  const bool large = lane == ReadingLane::large;
  // The lane's paths of each class, oldest first, by their place in the queue.
  std::array<std::vector<std::size_t>, kWaitClasses> waiting;
  for (std::size_t i = 0; i < signatures.pending.size(); ++i)
    if (signatures.pending[i].large == large)
      waiting[static_cast<std::size_t>(wait_class(signatures, signatures.pending[i]))].push_back(i);
  std::array<std::size_t, kWaitClasses> next{};
  std::vector<std::pair<std::size_t, std::size_t>> taken;  // class, place in the queue
  const auto waits = [&](std::size_t c) { return taken.size() < count && next[c] < waiting[c].size(); };
  const auto take_oldest = [&](std::size_t c) { taken.emplace_back(c, waiting[c][next[c]++]); };
  // One place to each class that waits, in turn from the lane's first class.
  WaitClass& first = signatures.first_class[static_cast<std::size_t>(lane)];
  const auto opening = static_cast<std::size_t>(first);
  for (std::size_t k = 0; k < kWaitClasses; ++k) {
    const std::size_t c = (opening + k) % kWaitClasses;
    if (!waits(c)) continue;
    take_oldest(c);
    first = static_cast<WaitClass>((c + 1) % kWaitClasses);
  }
  // The places left, questions first.
  for (std::size_t c = 0; c < kWaitClasses; ++c)
    while (waits(c)) take_oldest(c);
  std::ranges::sort(taken);
  for (const std::size_t i : taken | std::views::values) {
    QueuedPath& queued = signatures.pending[i];
    const auto cached = signatures.cache.find(queued.path);
    batch.push_back({queued.path, cached == signatures.cache.end() ? std::nullopt : std::optional(cached->second),
                     std::move(queued.partial)});
    reading.push_back(std::move(queued));
  }
  std::vector<std::size_t> places(taken.size());
  std::ranges::transform(taken, places.begin(), [](const auto& t) { return t.second; });
  std::ranges::sort(places, std::greater{});
  for (const std::size_t i : places)
    signatures.pending.erase(signatures.pending.begin() + static_cast<std::ptrdiff_t>(i));
  since_of(signatures, lane) = signatures.round;
  return batch;
}

void put_batch_back(Signatures& signatures, ReadingLane lane) {
  for (QueuedPath& queued : reading_of(signatures, lane)) {
    queued.asked_in = signatures.round;
    queued.kept = true;
    queue_in_turn(signatures.pending, std::move(queued));
  }
  reading_of(signatures, lane).clear();
}

void store_publisher_results(Signatures& signatures, std::vector<PublisherResult> results, ReadingLane lane,
                             std::size_t limit) {
  std::vector<QueuedPath>& reading = reading_of(signatures, lane);
  Rooms large_rooms;
  for (const QueuedPath& queued : signatures.pending)
    if (queued.large) large_rooms.count(queued);
  for (PublisherResult& result : results) {
    const auto under_way = std::ranges::find(reading, result.path, &QueuedPath::path);
    if (under_way == reading.end()) continue;
    QueuedPath queued = std::move(*under_way);
    reading.erase(under_way);
    using Kind = PublisherResult::Kind;
    if (result.kind == Kind::read) {
      result.found.read_in = since_of(signatures, lane);
      signatures.cache.insert_or_assign(std::move(result.path), std::move(result.found));
      continue;
    }
    if (result.kind == Kind::handed_over) {
      // Refused, a running process's file is asked for again by its process.
      if (!large_rooms.take(queued.kept, limit)) continue;
      queued.large = true;
    }
    if (result.kind == Kind::unfinished) {
      queued.turn = signatures.round;
      queued.partial = std::move(result.partial);
    }
    // Asked for in this round, so it stays while a process or a decision asks again.
    queued.asked_in = signatures.round;
    queue_in_turn(signatures.pending, std::move(queued));
  }
}

void bound_cache(Signatures& signatures, const std::vector<std::string_view>& in_use, std::size_t limit) {
  if (signatures.cache.size() <= limit) return;
  std::unordered_set<std::string_view> used(in_use.begin(), in_use.end());
  for (const QueuedPath& queued : signatures.pending) used.insert(queued.path);
  for (const QueuedPath& queued : signatures.reading) used.insert(queued.path);
  for (const QueuedPath& queued : signatures.large_reading) used.insert(queued.path);
  using Entry = std::unordered_map<std::string, CheckedSigner>::iterator;
  std::vector<std::pair<bool, Entry>> entries;
  for (auto entry = signatures.cache.begin(); entry != signatures.cache.end(); ++entry)
    entries.emplace_back(used.contains(entry->first), entry);
  const auto first_dropped = [](const std::pair<bool, Entry>& a, const std::pair<bool, Entry>& b) {
    return std::pair(a.first, a.second->second.read_in) < std::pair(b.first, b.second->second.read_in);
  };
  const auto end = entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - limit);
  std::ranges::nth_element(entries, end, first_dropped);
  for (auto dropped = entries.begin(); dropped != end; ++dropped) signatures.cache.erase(dropped->second);
}

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;

// Reads on from where `partial` stopped, `slice` bytes at most (0: to the
// end): the finding once the file is read, else the reading to go on with.
std::variant<CheckedSigner, std::shared_ptr<PartialReading>> read_on(const PublisherRequest& request,
                                                                     std::shared_ptr<PartialReading> partial,
                                                                     std::uint64_t slice) {
  std::vector<std::uint8_t> block(kBlock);
  for (std::uint64_t hashed = 0; slice == 0 || hashed < slice;) {
    const std::optional<std::size_t> n = partial->file->read(block);
    if (!n) return CheckedSigner{.identity = partial->identity};
    if (*n == 0) {
      const FileIdentity identity = partial->file->identity();
      const sys::Sha256Digest digest = partial->hash.finish();
      const std::optional<CheckedSigner>& latest = request.latest;
      // The same content keeps its signer.
      if (latest && latest->identity == identity && latest->digest == digest) return *latest;
      return CheckedSigner{identity, digest, partial->file->signer()};
    }
    partial->hash.update(std::span(block).first(*n));
    hashed += *n;
  }
  return partial;
}

std::variant<CheckedSigner, std::shared_ptr<PartialReading>> read_from(const PublisherRequest& request,
                                                                       const std::optional<FileIdentity>& identity,
                                                                       const PublisherProbe& probe,
                                                                       std::uint64_t slice) {
  if (request.partial) return read_on(request, request.partial, slice);
  const std::optional<CheckedSigner>& latest = request.latest;
  // Not read last time: the same file would refuse again.
  if (latest && !latest->digest && identity == latest->identity) return *latest;
  auto partial = std::make_shared<PartialReading>();
  partial->identity = identity;
  partial->file = probe.open(request.path);
  if (!partial->file) return CheckedSigner{.identity = identity};
  return read_on(request, std::move(partial), slice);
}

}  // namespace

CheckedSigner read_publisher(const PublisherRequest& request, const PublisherProbe& probe) {
  return std::get<CheckedSigner>(read_from(request, identity_before(request, probe), probe, 0));
}

std::optional<FileIdentity> identity_before(const PublisherRequest& request, const PublisherProbe& probe) {
  // The identity before the reading: a file replaced after a refusal is read again.
  return request.partial ? request.partial->identity : probe.identify(request.path);
}

PublisherResult read_request(const PublisherRequest& request, const std::optional<FileIdentity>& identity,
                             const PublisherProbe& probe, const LaneRules& rules) {
  if (rules.lane == ReadingLane::ordinary && identity && identity->size >= kLargeProgramSize)
    return {.path = request.path, .kind = PublisherResult::Kind::handed_over};
  auto read = read_from(request, identity, probe, rules.slice);
  if (auto* partial = std::get_if<std::shared_ptr<PartialReading>>(&read))
    return {.path = request.path, .kind = PublisherResult::Kind::unfinished, .partial = std::move(*partial)};
  return {.path = request.path, .found = std::move(std::get<CheckedSigner>(read))};
}

// What the loop and one reading thread share. The thread reads `todo` in
// order; the loop takes `done`. Left behind past a deadline, the thread drops
// what it read when it returns.
struct PublisherReader::Work {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<PublisherRequest> todo;
  std::vector<PublisherResult> done;
  std::optional<PublisherRequest> current;  // read now
  std::optional<FileIdentity> current_identity;
  std::chrono::steady_clock::time_point current_since{};
  bool thread_running = false;
  bool closed = false;       // the loop is gone, or left this thread behind
  bool left_behind = false;  // its file under way was taken as overdue
};

namespace {

void read_batches(const std::shared_ptr<PublisherReader::Work>& work,
                  const std::shared_ptr<const PublisherProbe>& probe, const LaneRules& rules,
                  const PublisherReader::Clock& now, const std::shared_ptr<std::atomic<std::size_t>>& stuck) {
  std::unique_lock lock(work->mutex);
  for (;;) {
    if (!work->wake.wait_for(lock, PublisherReader::kIdleEnd, [&] { return work->closed || !work->todo.empty(); })) {
      // Without work for a while: an idle guard keeps no thread.
      work->thread_running = false;
      return;
    }
    if (work->closed) return;
    work->current = std::move(work->todo.front());
    work->todo.pop_front();
    work->current_identity.reset();
    work->current_since = now();
    const PublisherRequest request = *work->current;
    lock.unlock();
    PublisherResult result;
    std::optional<FileIdentity> identity;
    try {
      identity = identity_before(request, *probe);
      {
        const std::lock_guard noted(work->mutex);
        work->current_identity = identity;
      }
      result = read_request(request, identity, *probe, rules);
    } catch (const std::exception&) {
      // Memory or a system call failed: the file counts as not read.
      result = {.path = request.path, .found = {.identity = identity}};
    }
    lock.lock();
    if (work->left_behind) {
      // The loop took this file as overdue already.
      --*stuck;
      return;
    }
    work->current.reset();
    work->done.push_back(std::move(result));
  }
}

}  // namespace

PublisherReader::PublisherReader(std::shared_ptr<const PublisherProbe> probe, LaneRules rules, std::string thread_name,
                                 Clock now, ThreadStart start_thread)
    : probe_(std::move(probe)),
      rules_(rules),
      thread_name_(std::move(thread_name)),
      now_(std::move(now)),
      start_thread_(std::move(start_thread)),
      stuck_(std::make_shared<std::atomic<std::size_t>>(0)),
      work_(std::make_shared<Work>()) {}

PublisherReader::~PublisherReader() {
  const std::lock_guard lock(work_->mutex);
  work_->closed = true;
  work_->wake.notify_all();
}

std::shared_ptr<PublisherReader::Work> PublisherReader::hire(std::vector<PublisherRequest> todo) {
  auto work = std::make_shared<Work>();
  work->todo.assign(std::make_move_iterator(todo.begin()), std::make_move_iterator(todo.end()));
  work->thread_running = true;
  const bool started = start_thread_(thread_name_, [work, probe = probe_, rules = rules_, now = now_, stuck = stuck_] {
    read_batches(work, probe, rules, now, stuck);
  });
  if (!started) throw std::runtime_error("aucune tache ne demarre");
  return work;
}

bool PublisherReader::start(std::vector<PublisherRequest> batch) {
  if (*stuck_ >= kStuckThreads) return false;
  {
    const std::lock_guard lock(work_->mutex);
    if (work_->current || !work_->todo.empty() || !work_->done.empty()) return false;
    if (work_->thread_running) {
      work_->todo.assign(std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
      work_->wake.notify_one();
      return true;
    }
  }
  work_ = hire(std::move(batch));
  return true;
}

std::vector<PublisherResult> PublisherReader::take() {
  std::vector<PublisherResult> results;
  {
    const std::lock_guard lock(work_->mutex);
    results = std::exchange(work_->done, {});
    if (!work_->current || now_() - work_->current_since < rules_.deadline) return results;
    // Blocked in the system, or slower than any file of its lane should be:
    // the file counts as overdue, and its thread is left behind. The rest of
    // the batch waits in its turn for the next batch, on another thread.
    results.push_back({.path = work_->current->path, .found = {.identity = work_->current_identity, .overdue = true}});
    for (PublisherRequest& request : work_->todo)
      results.push_back({.path = std::move(request.path), .kind = PublisherResult::Kind::returned});
    work_->todo.clear();
    ++*stuck_;
    work_->closed = true;
    work_->left_behind = true;
  }
  work_ = std::make_shared<Work>();
  return results;
}

bool in_system_folder(std::string_view exe, std::string_view windows_folder) {
  if (windows_folder.empty() || exe.find("..") != std::string_view::npos) return false;
  const std::string file = folder_form(exe);
  const std::string windows = folder_form(windows_folder);
  for (std::string_view system : {"\\system32\\", "\\syswow64\\", "\\winsxs\\"}) {
    const std::string folder = windows + std::string(system);
    if (file.size() > folder.size() && file.starts_with(folder)) return true;
  }
  return false;
}

bool is_system_program(bool in_system_folder, const std::optional<std::string>& signer) {
  return in_system_folder && signer && is_microsoft_signer(*signer);
}

}  // namespace quorv::organs
