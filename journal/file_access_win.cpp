/*
 * Carries out the same journal file operations with the Windows API. Handles are cast to the
 * integer native field on opening and back for each call, until close gives them up. Opens share
 * reading, writing and deleting, and large transfers are cut into pieces that fit a 32-bit length.
 */
#include <windows.h>

#include "journal/file_access.hpp"

namespace quorv::journal {
namespace {

// Without delete sharing, an open reader would make a rename or delete of the file fail.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kChunk = 1u << 30;  // ReadFile and WriteFile take 32-bit lengths

}  // namespace

std::optional<std::string> read_file_shared(const std::filesystem::path& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  LARGE_INTEGER size{};
  // The size only saves reallocations; the loop below decides where the file ends, so a failed
  // query or a growing file does no harm.
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      CloseHandle(file);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  CloseHandle(file);
  return bytes;
}

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  // INVALID_HANDLE_VALUE is -1, the same value as kClosed, so it must be ruled out before this
  // point.
  return ReadOnlyFile(reinterpret_cast<std::intptr_t>(file));
}

std::optional<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, std::span<char> buffer) {
  // Carries the read position in two halves: offset 4294967301 becomes OffsetHigh 1 and Offset 5.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // A buffer above 1 GiB gets a short read, so callers must go by the returned count.
  const DWORD wanted = buffer.size() < kChunk ? static_cast<DWORD>(buffer.size()) : kChunk;
  DWORD n = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(native_), buffer.data(), wanted, &n, &at)) {
    // A read that starts at or past the end reports the end as an error.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::nullopt;
  }
  return n;
}

std::optional<std::uint64_t> ReadOnlyFile::length() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(native_), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

void ReadOnlyFile::close() {
  if (native_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(native_));
  // Keeps the destructor from closing the handle again after an explicit close.
  native_ = kClosed;
}

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool delete_file(const std::filesystem::path& path) { return DeleteFileW(path.c_str()) != 0; }

bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::optional<AppendFile> AppendFile::open(const std::filesystem::path& path) {
  // Append access without general write access makes each write go to the end of the file. The
  // reparse flag opens a link itself, so that the check below can see it; reading attributes is
  // needed for that check.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(file);
    return std::nullopt;
  }
  return AppendFile(reinterpret_cast<std::intptr_t>(file));
}

bool AppendFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() < kChunk ? static_cast<DWORD>(bytes.size()) : kChunk;
    DWORD written = 0;
    // A write that succeeds with no bytes counts as a failure, since the loop would otherwise
    // never end.
    if (!WriteFile(reinterpret_cast<HANDLE>(native_), bytes.data(), chunk, &written, nullptr) || written == 0)
      return false;
    bytes.remove_prefix(written);
  }
  return true;
}

void AppendFile::close() {
  if (native_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = kClosed;
}

}  // namespace quorv::journal
