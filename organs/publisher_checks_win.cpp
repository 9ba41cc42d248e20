#include <windows.h>

#include <vector>

#include "organs/publisher_checks.hpp"
#include "responses/signing.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

constexpr DWORD kBlock = 1 << 16;

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.last_write =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  identity.file_index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return identity;
}

// The file stays open without write or delete sharing from the identity to
// the signer check: no program can change what is read in between. A file
// another program holds open for writing cannot be read, and stays unchecked.
std::optional<FileReading> read_whole_file(std::string_view path, bool signer_check) {
  sys::Handle file(CreateFileW(sys::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  FileReading reading;
  reading.identity = identity_of(info);
  std::vector<std::uint8_t> block(kBlock);
  sys::Sha256 hash;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), block.data(), kBlock, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    hash.update(std::span(block).first(n));
  }
  reading.digest = hash.finish();
  if (signer_check) reading.signer = responses::authenticode_signer(path);
  return reading;
}

// Attributes only, with every sharing: also a file that a writer holds open.
std::optional<FileIdentity> identify_file(std::string_view path) {
  sys::Handle file(CreateFileW(sys::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return identity_of(info);
}

}  // namespace

PublisherProbe system_publisher_probe() {
  return PublisherProbe{.read_file = read_whole_file, .identify = identify_file};
}

}  // namespace quorv::organs
