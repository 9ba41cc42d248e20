/*
 * Reads, creates, replaces and deletes single files through handles that open the directory entry
 * itself, so a link or junction at the end of a path is opened rather than followed. Type and size
 * are asked of the open handle, not of the path, which could name something else a moment later.
 * Replacement builds on the smaller operations: it refuses linked names, removes a leftover,
 * creates a new file beside the target and renames it over.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "organs/file_safety.hpp"
#include "sys/handle.hpp"

namespace quorv::organs {
namespace {

// Opens the entry itself: a reparse point is opened, not followed.
sys::Handle open_no_follow(const std::filesystem::path& path, DWORD access,
                           DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           DWORD disposition = OPEN_EXISTING, DWORD flags = FILE_FLAG_BACKUP_SEMANTICS) {
  return sys::Handle(
      CreateFileW(path.c_str(), access, share, nullptr, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Attributes and size asked of the file alone: GetFileInformationByHandle
// also asks the volume for its serial number, which costs a round trip to the
// mount manager on every canary read.
std::optional<std::uint64_t> regular_file_size(HANDLE file) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)))
    return std::nullopt;
  if (standard.Directory || (basic.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    return std::nullopt;
  return static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
}

std::optional<std::string> read_all(HANDLE file, std::size_t max_bytes) {
  const auto size = regular_file_size(file);
  // The cap is checked before the buffer is allocated. The file is read in one call from the
  // current position, so the handle must be freshly opened; a file that shrank after its size was
  // asked gives a short read and no result, while an empty one gives an empty string.
  if (!size || *size > max_bytes) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(*size), '\0');
  DWORD read = 0;
  if (*size > 0 && (!ReadFile(file, bytes.data(), static_cast<DWORD>(*size), &read, nullptr) || read != *size))
    return std::nullopt;
  return bytes;
}

bool write_all(HANDLE file, std::string_view bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
}

// Marks the opened file for deletion, which takes effect as handles close. The handle must carry
// DELETE access, and what goes is the file that was opened, even if its name now belongs to
// another.
bool delete_by_handle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition));
}

}  // namespace

bool is_link_or_junction(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool is_plain_directory(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // A junction higher up would redirect the whole path, so every level is asked: for C:\a\b that
  // is C:\a\b, then C:\a, and the loop ends at C:\, which has no relative part.
  for (std::filesystem::path p = path; p.has_relative_path(); p = p.parent_path()) {
    const DWORD a = GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  }
  return true;
}

bool remove_file_no_follow(const std::filesystem::path& path) {
  sys::Handle file = open_no_follow(path, DELETE);
  return file && delete_by_handle(file.get());
}

std::optional<std::string> read_small_file_no_follow(const std::filesystem::path& path, std::size_t max_bytes) {
  sys::Handle file = open_no_follow(path, GENERIC_READ);
  if (!file) return std::nullopt;
  return read_all(file.get(), max_bytes);
}

std::optional<NoFollowFile> NoFollowFile::open(const std::filesystem::path& path) {
  // Without backup semantics a folder is not opened; the share mode lets the
  // browser replace its file meanwhile.
  sys::Handle file = open_no_follow(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  const auto size = regular_file_size(file.get());
  if (!size) return std::nullopt;
  // Ownership passes to the new object only here; on the earlier returns the local handle still
  // closes the file.
  return NoFollowFile(reinterpret_cast<std::intptr_t>(file.release()), *size);
}

// The moved-from object is left with -1, the value of INVALID_HANDLE_VALUE, so the two destructors
// do not close the same handle.
NoFollowFile::NoFollowFile(NoFollowFile&& other) noexcept
    : native_(std::exchange(other.native_, -1)), size_(other.size_) {}

NoFollowFile::~NoFollowFile() { sys::Handle closed(reinterpret_cast<HANDLE>(native_)); }

std::optional<std::string> NoFollowFile::read_up_to(std::uint64_t max_bytes) {
  std::string bytes;
  std::string chunk(64 * 1024, '\0');
  while (bytes.size() < max_bytes) {
    // The last request is cut to what is left: a limit of 100,000 bytes is read as at most 65,536
    // and then 34,464.
    const auto want = static_cast<DWORD>(std::min<std::uint64_t>(chunk.size(), max_bytes - bytes.size()));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(native_), chunk.data(), want, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    bytes.append(chunk.data(), got);
  }
  return bytes;
}

bool create_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // CREATE_NEW fails if the name is taken, even by a link. DELETE access is asked for in advance
  // so that a partly written file can be removed through this same handle.
  sys::Handle file = open_no_follow(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (!file) return false;
  if (write_all(file.get(), bytes)) return true;
  delete_by_handle(file.get());
  return false;
}

bool is_linked_name(const std::filesystem::path& path) {
  sys::Handle entry = open_no_follow(path, FILE_READ_ATTRIBUTES);
  if (!entry) return false;
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof(basic)) ||
      !GetFileInformationByHandleEx(entry.get(), FileStandardInfo, &standard, sizeof(standard)))
    return false;
  return (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
         (!standard.Directory && standard.NumberOfLinks > 1);
}

Replacement replace_file_no_follow(const std::filesystem::path& path, std::string_view bytes) {
  if (is_linked_name(path)) return Replacement::linked;
  std::filesystem::path beside = path;
  beside += L".quorv-new";
  // A leftover of an interrupted write, or a name planted there: removed
  // itself, never followed.
  (void)remove_file_no_follow(beside);
  // The new file's handle is closed by the time this returns. It does not share deletion, so the
  // rename below would fail while it was open.
  if (!create_new_file(beside, bytes)) return Replacement::failed;
  // Renaming over a name replaces the directory entry: whatever the name
  // pointed at meanwhile keeps its content.
  if (MoveFileExW(beside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Replacement::written;
  (void)remove_file_no_follow(beside);
  return Replacement::failed;
}

void hide_trap_file(const std::filesystem::path& path) {
  (void)SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
}

bool delete_if_content(const std::filesystem::path& path, std::size_t max_bytes,
                       const std::function<bool(std::string_view)>& is_ours) {
  // Reading and deleting go through one handle that shares neither writing nor deletion, so the
  // content that is_ours accepts is the content removed. If another program already has the file
  // open for writing, this open fails and the file stays.
  sys::Handle file = open_no_follow(path, GENERIC_READ | DELETE, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (!file) return false;
  const auto bytes = read_all(file.get(), max_bytes);
  return bytes && is_ours(*bytes) && delete_by_handle(file.get());
}

}  // namespace quorv::organs
