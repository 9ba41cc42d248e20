#include <windows.h>

#include "organs/file_safety.hpp"
#include "sys/handle.hpp"

namespace quorv::organs {
namespace {

// Opens the entry itself: a reparse point is opened, not followed.
sys::Handle open_no_follow(const std::filesystem::path& path, DWORD access) {
  return sys::Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr));
}

}  // namespace

bool is_link_or_junction(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool remove_file_no_follow(const std::filesystem::path& path) {
  sys::Handle file = open_no_follow(path, DELETE);
  if (!file) return false;
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof(disposition));
}

std::optional<std::string> read_small_file_no_follow(const std::filesystem::path& path, std::size_t max_bytes) {
  sys::Handle file = open_no_follow(path, GENERIC_READ);
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  const std::uint64_t size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  DWORD read = 0;
  if (size > 0 && (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(size), &read, nullptr) || read != size))
    return std::nullopt;
  return bytes;
}

}  // namespace quorv::organs
