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

const CheckedSigner* read_since(const Signatures& signatures, std::string_view path, std::uint64_t round) {
  const auto cached = signatures.cache.find(std::string(path));
  return cached != signatures.cache.end() && cached->second.read_in >= round ? &cached->second : nullptr;
}

std::optional<std::string> checked_signer(Signatures& signatures, std::string_view path, const PublisherProbe& probe) {
  if (const CheckedSigner* read = read_since(signatures, path, signatures.round)) return read->signer;
  std::erase(signatures.pending, path);
  const auto cached = signatures.cache.find(std::string(path));
  // A cached file is read without its signature check first: the same
  // content keeps its signer.
  const bool unchanged = cached != signatures.cache.end() && [&] {
    const std::optional<FileReading> reading = probe.read_file(path, false);
    return reading && reading->identity == cached->second.identity && reading->digest == cached->second.digest;
  }();
  if (unchanged) {
    cached->second.read_in = signatures.round;
    return cached->second.signer;
  }
  std::optional<FileReading> reading = probe.read_file(path, true);
  if (!reading) {
    // Not checked, and never will be while it stays unreadable: it must not wait in the queue for ever.
    signatures.cache.erase(std::string(path));
    return std::nullopt;
  }
  signatures.cache.insert_or_assign(
      std::string(path), CheckedSigner{reading->identity, reading->digest, reading->signer, signatures.round});
  return std::move(reading->signer);
}

bool is_microsoft_signed(Signatures& signatures, std::string_view path, const PublisherProbe& probe) {
  const std::optional<std::string> signer = checked_signer(signatures, path, probe);
  return signer && is_microsoft_signer(*signer);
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
