#include "organs/publisher_checks.hpp"

#include <algorithm>
#include <unordered_set>

namespace quorv::organs {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folder_form(std::string_view path) {
  std::string form(path);
  for (char& c : form) c = c == '/' ? '\\' : lower(c);
  while (!form.empty() && form.back() == '\\') form.pop_back();
  return form;
}

std::vector<std::string>& reading_of(Signatures& signatures, ReadingLane lane) {
  return lane == ReadingLane::large ? signatures.large_reading : signatures.reading;
}

std::uint64_t& since_of(Signatures& signatures, ReadingLane lane) {
  return lane == ReadingLane::large ? signatures.large_reading_since : signatures.reading_since;
}

bool read_now(const Signatures& signatures, std::string_view path) {
  return std::ranges::find(signatures.reading, path) != signatures.reading.end() ||
         std::ranges::find(signatures.large_reading, path) != signatures.large_reading.end();
}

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

void ask_for_reading(Signatures& signatures, const std::string& path, bool kept, std::size_t limit) {
  if (read_now(signatures, path)) return;
  const auto queued = std::ranges::find(signatures.pending, path, &QueuedPath::path);
  if (queued != signatures.pending.end()) {
    queued->asked_in = signatures.round;
    queued->kept = queued->kept || kept;
  } else if (signatures.pending.size() < limit) {
    signatures.pending.push_back({path, signatures.round, kept});
  }
}

std::vector<std::string> queued_paths(const Signatures& signatures) {
  std::vector<std::string> paths;
  for (const QueuedPath& queued : signatures.pending) paths.push_back(queued.path);
  return paths;
}

std::vector<PublisherRequest> start_publisher_batch(Signatures& signatures, std::size_t count, ReadingLane lane) {
  std::vector<PublisherRequest> batch;
  std::vector<std::string>& reading = reading_of(signatures, lane);
  if (!reading.empty()) return batch;
  std::erase_if(signatures.pending,
                [&](const QueuedPath& queued) { return !queued.kept && queued.asked_in < signatures.round; });
  const bool large = lane == ReadingLane::large;
  std::vector<QueuedPath> left;
  for (QueuedPath& queued : signatures.pending) {
    if (queued.large != large || batch.size() == count) {
      left.push_back(std::move(queued));
      continue;
    }
    const auto cached = signatures.cache.find(queued.path);
    batch.push_back({queued.path, cached == signatures.cache.end() ? std::nullopt : std::optional(cached->second)});
    reading.push_back(std::move(queued.path));
  }
  signatures.pending = std::move(left);
  since_of(signatures, lane) = signatures.round;
  return batch;
}

void put_batch_back(Signatures& signatures, ReadingLane lane) {
  std::vector<QueuedPath> back;
  for (std::string& path : reading_of(signatures, lane))
    back.push_back({std::move(path), signatures.round, true, lane == ReadingLane::large});
  signatures.pending.insert(signatures.pending.begin(), std::make_move_iterator(back.begin()),
                            std::make_move_iterator(back.end()));
  reading_of(signatures, lane).clear();
}

void store_publisher_results(Signatures& signatures, std::vector<PublisherResult> results, ReadingLane lane) {
  std::vector<QueuedPath> handed_over;
  for (PublisherResult& result : results) {
    if (result.large) {
      // Asked for in this round, so it stays while a process or a decision asks again.
      handed_over.push_back({std::move(result.path), signatures.round, false, true});
      continue;
    }
    result.found.read_in = since_of(signatures, lane);
    signatures.cache.insert_or_assign(std::move(result.path), std::move(result.found));
  }
  signatures.pending.insert(signatures.pending.begin(), std::make_move_iterator(handed_over.begin()),
                            std::make_move_iterator(handed_over.end()));
  reading_of(signatures, lane).clear();
}

void bound_cache(Signatures& signatures, const std::vector<std::string_view>& in_use, std::size_t limit) {
  if (signatures.cache.size() <= limit) return;
  std::unordered_set<std::string_view> used(in_use.begin(), in_use.end());
  for (const QueuedPath& queued : signatures.pending) used.insert(queued.path);
  used.insert(signatures.reading.begin(), signatures.reading.end());
  used.insert(signatures.large_reading.begin(), signatures.large_reading.end());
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

CheckedSigner read_publisher(const PublisherRequest& request, const PublisherProbe& probe) {
  const std::optional<CheckedSigner>& latest = request.latest;
  if (latest && latest->digest) {
    // The same content keeps its signer: read without the signature check first.
    const std::optional<FileReading> reading = probe.read_file(request.path, false);
    if (reading && reading->identity == latest->identity && reading->digest == latest->digest) return *latest;
  }
  // The identity before the reading: a file replaced after a refusal is read again.
  const std::optional<FileIdentity> identity = probe.identify(request.path);
  // Not read last time: the same file would refuse again.
  if (latest && !latest->digest && identity == latest->identity) return *latest;
  std::optional<FileReading> reading = probe.read_file(request.path, true);
  if (!reading) return CheckedSigner{.identity = identity};
  return CheckedSigner{reading->identity, reading->digest, std::move(reading->signer)};
}

std::vector<PublisherResult> read_publishers(const std::vector<PublisherRequest>& batch, const PublisherProbe& probe,
                                             ReadingLane lane) {
  std::vector<PublisherResult> results;
  for (const PublisherRequest& request : batch) {
    if (lane == ReadingLane::ordinary) {
      const std::optional<FileIdentity> identity = probe.identify(request.path);
      if (identity && identity->size >= kLargeProgramSize) {
        results.push_back({.path = request.path, .large = true});
        continue;
      }
    }
    results.push_back({request.path, read_publisher(request, probe)});
  }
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
