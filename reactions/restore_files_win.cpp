/*
 * Gives the restore its view of the real Windows file system: which drive a shadow copy belongs
 * to, what sits at a path, and a copy into a name that nothing holds yet. Entries are first opened
 * through one helper that does not follow a link in the last part of the path, and the reparse tag
 * read from the open handle then tells a link from a file. The object keeps the drive serials and
 * one copy buffer between calls, with no locking around either.
 */
#include <windows.h>

#include <vector>

#include "reactions/restore_files.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::substrate {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kCopyChunk = 1 << 20;

// The entry itself: a link or junction is opened, never followed.
sys::Handle open_entry(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  // Backup semantics lets CreateFileW open a folder as well as a file; without it entry_kind could
  // not tell that a folder is there.
  return sys::Handle(CreateFileW(sys::widen(path).c_str(), access, share, nullptr, disposition,
                                 flags | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::optional<FILE_ATTRIBUTE_TAG_INFO> tag_info(HANDLE entry) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &info, sizeof info)) return std::nullopt;
  return info;
}

// Only links and junctions (name surrogates) point elsewhere; other reparse
// points (deduplicated or cloud files) are files of their own.
bool is_name_surrogate(const FILE_ATTRIBUTE_TAG_INFO& info) {
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(info.ReparseTag);
}

// Needs a handle opened with DELETE access; the file goes away once its handle is closed.
bool delete_by_handle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// The source opened for reading as a regular file; a name surrogate is refused.
sys::Handle open_source(const std::string& path) {
  sys::Handle source = open_entry(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!source) return {};
  const auto info = tag_info(source.get());
  if (!info || is_name_surrogate(*info) || (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  if (!(info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return source;
  // A file of its own kept behind a reparse point: its content comes through its filter.
  return sys::Handle(CreateFileW(sys::widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// A read of zero bytes marks the end of the file, so an empty source succeeds without a write. A
// short write counts as a failure.
bool copy_content(HANDLE from, HANDLE to, std::vector<char>& buffer) {
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(from, buffer.data(), kCopyChunk, &read, nullptr)) return false;
    if (read == 0) return true;
    DWORD written = 0;
    if (!WriteFile(to, buffer.data(), read, &written, nullptr) || written != read) return false;
  }
}

class SystemRestoreFiles : public RestoreFiles {
 public:
  explicit SystemRestoreFiles(std::function<std::string(std::uint32_t)> copy_root) : copy_root_(std::move(copy_root)) {}

  std::optional<responses::DosPath> dos_path(std::string_view path) override { return responses::to_dos_path(path); }

  std::string copy_root(std::uint32_t n) override { return copy_root_(n); }

  std::optional<std::string> copy_drive(std::uint32_t n) override {
    const auto serial = responses::volume_serial(copy_root_(n));
    if (!serial) return std::nullopt;
    // Read once, at the first copy whose serial is known, then reused for later copies; a drive
    // that appears afterwards is not seen by this object.
    if (!drives_) drives_ = responses::drive_serials();
    return responses::drive_with_serial(*serial, *drives_);
  }

  EntryKind entry_kind(const std::string& path) override {
    sys::Handle entry = open_entry(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0);
    if (!entry) {
      const DWORD error = GetLastError();
      // Only these two errors show that nothing is there. Other failures, such as access denied,
      // must not pass for Missing, because the restore takes a Missing name as free to create.
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::Missing
                                                                            : EntryKind::Unreadable;
    }
    const auto info = tag_info(entry.get());
    if (!info) return EntryKind::Unreadable;
    // A junction also has the directory attribute, so the link test has to come first.
    if (is_name_surrogate(*info)) return EntryKind::Link;
    return info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::Directory : EntryKind::File;
  }

  bool copy_to_new(const std::string& from, const std::string& to) override {
    sys::Handle source = open_source(from);
    if (!source) return false;
    // CREATE_NEW: whatever is already there, even a dangling link, makes the copy fail.
    sys::Handle target = open_entry(to, GENERIC_WRITE | DELETE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (!target) return false;
    buffer_.resize(kCopyChunk);
    if (copy_content(source.get(), target.get(), buffer_)) return true;
    // The handle that created the file is still open, so it is this half-written file that goes
    // and no other.
    delete_by_handle(target.get());
    return false;
  }

 private:
  std::function<std::string(std::uint32_t)> copy_root_;
  std::optional<std::vector<responses::DriveSerial>> drives_;
  std::vector<char> buffer_;
};

}  // namespace

std::unique_ptr<RestoreFiles> system_restore_files(std::function<std::string(std::uint32_t)> copy_root) {
  return std::make_unique<SystemRestoreFiles>(std::move(copy_root));
}

}  // namespace quorv::substrate
