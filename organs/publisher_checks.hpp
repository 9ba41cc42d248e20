#pragma once
// Publisher checks of program files: a queue of paths waiting for a reading
// and a cache of the signers found, each kept with the digest of the content
// it was found in. Identity and times can be put back by whoever may write the
// file, so only a reading of the content tells that a signer still holds.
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
};

// The probe over the real files and responses::authenticode_signer.
PublisherProbe system_publisher_probe();

struct CheckedSigner {
  FileIdentity identity;
  sys::Sha256Digest digest{};
  std::optional<std::string> signer;
  std::uint64_t read_in = 0;  // the latest round whose reading of the file found this content
};

struct Signatures {
  std::vector<std::string> pending;  // newest last
  std::unordered_map<std::string, CheckedSigner> cache;
  std::uint64_t round = 0;  // advanced by each round's set-up; readings are dated by it
};

// "Microsoft Corporation" exactly, or a name beginning with "Microsoft Windows"
// (the Windows build's publishers). The signature's chain is checked to a
// trusted root before its signer name is read, so the name cannot be forged.
bool is_microsoft_signer(std::string_view signer);

// The cached entry of `path` when a reading of this round or a later one
// found it; none otherwise. Reads nothing.
const CheckedSigner* read_since(const Signatures& signatures, std::string_view path, std::uint64_t round);

// The file's signer as its content is now: unless this round read it already,
// the file is read (the path leaves the pending queue) and its signature is
// checked again only when its identity or digest differ from the cached ones.
// None when the file is unsigned, or cannot be read: the path then leaves the
// queue unchecked and what was cached for it is dropped.
std::optional<std::string> checked_signer(Signatures& signatures, std::string_view path, const PublisherProbe& probe);

bool is_microsoft_signed(Signatures& signatures, std::string_view path, const PublisherProbe& probe);

// A program of the system itself: its file lies in the system32, syswow64 or
// winsxs folder of `windows_folder`, at any depth and never through "..", AND
// its verified signer is Microsoft's. Some of their subfolders are writable by
// standard users, so the place alone proves nothing.
// The folder test is made once per process, apart from the signer's.
bool in_system_folder(std::string_view exe, std::string_view windows_folder);
bool is_system_program(bool in_system_folder, const std::optional<std::string>& signer);

}  // namespace quorv::organs
