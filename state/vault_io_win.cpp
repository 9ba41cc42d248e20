#include <windows.h>

#include "state/vault_io.hpp"
#include "sys/error_text.hpp"

namespace quorv::state {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kChunk = 1u << 30;  // ReadFile and WriteFile take 32-bit lengths

FileError error_of(DWORD code) {
  FileFault fault = FileFault::other;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) fault = FileFault::missing;
  return FileError{fault, sys::system_message(code)};
}

}  // namespace

std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(error_of(GetLastError()));
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      const DWORD code = GetLastError();
      CloseHandle(file);
      return std::unexpected(error_of(code));
    }
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  CloseHandle(file);
  return bytes;
}

std::expected<void, FileError> file_metadata(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return std::unexpected(error_of(GetLastError()));
  return {};
}

std::expected<void, std::string> write_then_rename(const std::filesystem::path& target,
                                                   const std::filesystem::path& temporary, std::string_view bytes) {
  HANDLE file =
      CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(sys::system_message(GetLastError()));
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() < kChunk ? static_cast<DWORD>(bytes.size()) : kChunk;
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
      const DWORD code = GetLastError();
      CloseHandle(file);
      return std::unexpected(sys::system_message(code));
    }
    bytes.remove_prefix(written);
  }
  // The rename must not land before the bytes it names.
  const bool flushed = FlushFileBuffers(file) != 0;
  const DWORD flush_error = GetLastError();
  CloseHandle(file);
  if (!flushed) return std::unexpected(sys::system_message(flush_error));
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(sys::system_message(GetLastError()));
  return {};
}

std::expected<void, FileError> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!CopyFileW(from.c_str(), to.c_str(), /*bFailIfExists=*/TRUE)) return std::unexpected(error_of(GetLastError()));
  return {};
}

bool create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

bool has_nonempty_journal_file(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((folder / L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    const std::wstring_view name = entry.cFileName;
    const bool jsonl = name.size() >= 6 && name.substr(name.size() - 6) == L".jsonl";
    const bool nonempty = entry.nFileSizeHigh != 0 || entry.nFileSizeLow != 0;
    found = jsonl && nonempty;
  } while (!found && FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

}  // namespace quorv::state
