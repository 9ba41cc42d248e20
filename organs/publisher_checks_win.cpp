#include <windows.h>

#include <algorithm>
#include <memory>

#include "organs/publisher_checks.hpp"
#include "responses/signing.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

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
class OpenProgramFile final : public ProgramFile {
 public:
  OpenProgramFile(std::string path, sys::Handle file, FileIdentity identity)
      : path_(std::move(path)), file_(std::move(file)), identity_(identity) {}
  FileIdentity identity() const override { return identity_; }
  std::optional<std::size_t> read(std::span<std::uint8_t> block) override {
    DWORD n = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(block.size(), MAXDWORD));
    if (!ReadFile(file_.get(), block.data(), wanted, &n, nullptr)) return std::nullopt;
    return n;
  }
  std::optional<std::string> signer() override { return responses::authenticode_signer(path_); }

 private:
  std::string path_;
  sys::Handle file_;
  FileIdentity identity_;
};

std::unique_ptr<ProgramFile> open_program_file(std::string_view path) {
  sys::Handle file(CreateFileW(sys::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return nullptr;
  return std::make_unique<OpenProgramFile>(std::string(path), std::move(file), identity_of(info));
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

PublisherProbe system_publisher_probe() { return PublisherProbe{.open = open_program_file, .identify = identify_file}; }

}  // namespace quorv::organs
