#include <windows.h>

#include "organs/publisher_checks.hpp"
#include "responses/signing.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

std::optional<FileIdentity> read_file_identity(std::string_view path) {
  // No access right is asked: metadata can be read even from a file another
  // program holds open for writing.
  sys::Handle file(CreateFileW(sys::widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  FileIdentity identity;
  identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.last_write =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  identity.file_index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return identity;
}

}  // namespace

PublisherProbe system_publisher_probe() {
  return PublisherProbe{.file_identity = read_file_identity, .signer = responses::authenticode_signer};
}

}  // namespace quorv::organs
