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

std::optional<std::string> checked_signer(Signatures& signatures, std::string_view path, const PublisherProbe& probe) {
  const std::optional<FileIdentity> identity = probe.file_identity(path);
  if (!identity) {
    // Not checked, and never will be while it stays unreadable: it must not wait in the queue for ever.
    std::erase(signatures.pending, path);
    signatures.cache.erase(std::string(path));
    return std::nullopt;
  }
  const auto cached = signatures.cache.find(std::string(path));
  if (cached != signatures.cache.end() && cached->second.identity == *identity) return cached->second.signer;

  std::optional<std::string> signer = probe.signer(path);
  std::erase(signatures.pending, path);
  signatures.cache.insert_or_assign(std::string(path), CheckedSigner{*identity, signer});
  return signer;
}

bool is_microsoft_signed(Signatures& signatures, std::string_view path, const PublisherProbe& probe) {
  const std::optional<std::string> signer = checked_signer(signatures, path, probe);
  return signer && is_microsoft_signer(*signer);
}

void forget_changed_file(Signatures& signatures, std::string_view path, const PublisherProbe& probe) {
  const auto cached = signatures.cache.find(std::string(path));
  if (cached == signatures.cache.end()) return;
  const std::optional<FileIdentity> identity = probe.file_identity(path);
  if (!identity || *identity != cached->second.identity) signatures.cache.erase(cached);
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
