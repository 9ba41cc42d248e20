#include "organs/publisher_checks.hpp"

#include <algorithm>

namespace quorv::organs {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folder_form(std::string_view path) {
  std::string form(path);
  for (char& c : form) c = c == '/' ? '\\' : lower(c);
  while (!form.empty() && form.back() == '\\') form.pop_back();
  return form;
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

bool asked_for(const Signatures& signatures, std::string_view path) {
  return std::ranges::find(signatures.pending, path) != signatures.pending.end() ||
         std::ranges::find(signatures.reading, path) != signatures.reading.end();
}

std::vector<PublisherRequest> start_publisher_batch(Signatures& signatures, std::size_t count) {
  std::vector<PublisherRequest> batch;
  if (!signatures.reading.empty()) return batch;
  std::vector<std::string> paths;
  if (count > 0 && !signatures.pending.empty()) {
    paths.push_back(std::move(signatures.pending.front()));
    signatures.pending.erase(signatures.pending.begin());
  }
  while (paths.size() < count && !signatures.pending.empty()) {
    paths.push_back(std::move(signatures.pending.back()));
    signatures.pending.pop_back();
  }
  for (const std::string& path : paths) {
    const auto cached = signatures.cache.find(path);
    batch.push_back({path, cached == signatures.cache.end() ? std::nullopt : std::optional(cached->second)});
  }
  signatures.reading = std::move(paths);
  signatures.reading_since = signatures.round;
  return batch;
}

void store_publisher_results(Signatures& signatures, std::vector<PublisherResult> results) {
  for (PublisherResult& result : results) {
    result.found.read_in = signatures.reading_since;
    signatures.cache.insert_or_assign(std::move(result.path), std::move(result.found));
  }
  signatures.reading.clear();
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

std::vector<PublisherResult> read_publishers(const std::vector<PublisherRequest>& batch, const PublisherProbe& probe) {
  std::vector<PublisherResult> results;
  for (const PublisherRequest& request : batch) results.push_back({request.path, read_publisher(request, probe)});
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
