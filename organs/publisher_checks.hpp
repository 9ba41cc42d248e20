#pragma once
// Publisher checks of program files: a queue of paths waiting for their check
// and a cache of the signers found, re-checked when a file changes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorv::organs {

// What tells a file's versions apart: a changed size or last write, or a
// different file, makes its earlier signer check worthless.
struct FileIdentity {
  std::uint64_t size = 0;
  std::uint64_t last_write = 0;  // file time, 100 ns units
  std::uint64_t file_index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file system and the signer check, replaceable in tests.
struct PublisherProbe {
  std::function<std::optional<FileIdentity>(std::string_view path)> file_identity;
  // The verified signer's name; none for an unsigned file or a signature that does not verify.
  std::function<std::optional<std::string>(std::string_view path)> signer;
};

// The probe over the real files and responses::authenticode_signer.
PublisherProbe system_publisher_probe();

struct CheckedSigner {
  FileIdentity identity;
  std::optional<std::string> signer;
};

struct Signatures {
  std::vector<std::string> pending;                      // newest last
  std::unordered_map<std::string, CheckedSigner> cache;  // looked up for every running process each round
};

// "Microsoft Corporation" exactly, or a name beginning with "Microsoft Windows"
// (the Windows build's publishers). The signature's chain is checked to a
// trusted root before its signer name is read, so the name cannot be forged.
bool is_microsoft_signer(std::string_view signer);

// The file's signer, from the cache while the file is unchanged, else checked
// now (the path leaves the pending queue) and cached. None when the file is
// unsigned, or when its identity cannot be read: the path then leaves the
// queue unchecked and what was cached for it is dropped.
std::optional<std::string> checked_signer(Signatures& signatures, std::string_view path, const PublisherProbe& probe);

bool is_microsoft_signed(Signatures& signatures, std::string_view path, const PublisherProbe& probe);

// Drops the cached signer of a file that changed since its check, or that can
// no longer be read, so that the path waits for a check again. Only the file's
// identity is read.
void forget_changed_file(Signatures& signatures, std::string_view path, const PublisherProbe& probe);

// A program of the system itself: its file lies in the system32, syswow64 or
// winsxs folder of `windows_folder`, at any depth and never through "..", AND
// its verified signer is Microsoft's. Some of their subfolders are writable by
// standard users, so the place alone proves nothing.
// The folder test is made once per process, apart from the signer's.
bool in_system_folder(std::string_view exe, std::string_view windows_folder);
bool is_system_program(bool in_system_folder, const std::optional<std::string>& signer);

}  // namespace quorv::organs
