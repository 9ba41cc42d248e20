/*
 * Writes an export file on Windows through a single handle. The file is opened without being
 * emptied, its attributes and link count are read from that handle, and it is truncated and filled
 * after those checks pass. The handle object closes the file on each way out. Errors are returned
 * as the system's message text.
 */
#include <windows.h>

#include "app/quorv-app/exports/export_file.hpp"
#include "sys/error_text.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::exports {
namespace {

constexpr DWORD kChunk = 1u << 30;  // WriteFile takes 32-bit lengths

std::string last_error_text() { return sys::system_message(GetLastError()); }

}  // namespace

bool is_link(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // for a reparse point.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

WriteOutcome write_export_file(const std::filesystem::path& file, std::string_view bytes) {
  // Opened without truncation and on the link itself, if one is there, so the
  // checks below run before anything is lost.
  sys::Handle handle(CreateFileW(file.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return std::unexpected(last_error_text());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return std::unexpected(last_error_text());
  // These are the attributes of the link itself, since the open did not follow it. A link count
  // above 1 means the content has another name, which truncating would empty too.
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || info.nNumberOfLinks > 1)
    return std::unexpected("un autre fichier porte deja le nom " + sys::path_utf8(file.filename()));
  // Cuts the file at the current position, which is still 0 because nothing has been written
  // through this handle.
  if (!SetEndOfFile(handle.get())) return std::unexpected(last_error_text());
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() < kChunk ? static_cast<DWORD>(bytes.size()) : kChunk;
    DWORD written = 0;
    // A call that succeeds but writes nothing also ends the loop, which would otherwise repeat
    // without end.
    if (!WriteFile(handle.get(), bytes.data(), chunk, &written, nullptr) || written == 0)
      return std::unexpected(last_error_text());
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace quorv::exports
