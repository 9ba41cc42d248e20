#pragma once
// The few file operations of the journal. Files are always opened shared for
// reading, writing and deleting, so a reader never blocks the writer's
// appends and rotations, and the writer never blocks a reader.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorv::journal {

// The whole file, or none when it cannot be opened or read.
std::optional<std::string> read_file_shared(const std::filesystem::path& path);

// The length from the file's metadata, or none when the metadata cannot be read.
std::optional<std::uint64_t> file_length(const std::filesystem::path& path);

// A file opened for reading in pieces, so that a reader's memory does not grow
// with the file.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept : native_(other.native_) { other.native_ = kClosed; }
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
      close();
      native_ = other.native_;
      other.native_ = kClosed;
    }
    return *this;
  }
  ~ReadOnlyFile() { close(); }

  static std::optional<ReadOnlyFile> open(const std::filesystem::path& path);

  // Up to `buffer.size()` bytes from `offset`; 0 at the end, none on an error.
  [[nodiscard]] std::optional<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer);
  // The length the file has now.
  [[nodiscard]] std::optional<std::uint64_t> length();
  void close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit ReadOnlyFile(std::intptr_t native) : native_(native) {}
  std::intptr_t native_ = kClosed;  // a Windows handle or a file descriptor
};

// Both act on a link itself, never on what it points to.
bool delete_file(const std::filesystem::path& path);
bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to);  // replaces `to`

// A file opened for appending, created when missing. A link in its place is
// refused rather than followed.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  AppendFile(AppendFile&& other) noexcept : native_(other.native_) { other.native_ = kClosed; }
  AppendFile& operator=(AppendFile&& other) noexcept {
    if (this != &other) {
      close();
      native_ = other.native_;
      other.native_ = kClosed;
    }
    return *this;
  }
  ~AppendFile() { close(); }

  static std::optional<AppendFile> open(const std::filesystem::path& path);

  // Writes every byte, retrying interrupted and partial writes.
  [[nodiscard]] bool write_all(std::string_view bytes);
  void close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit AppendFile(std::intptr_t native) : native_(native) {}
  std::intptr_t native_ = kClosed;  // a Windows handle or a file descriptor
};

}  // namespace quorv::journal
