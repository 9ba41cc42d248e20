#pragma once
// File work in the user's folders never follows a link or junction: a planted
// one could send a write, a removal or a read anywhere.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::organs {

// A symbolic link, a junction or any other reparse point.
bool is_link_or_junction(const std::filesystem::path& path);

// An existing directory with no link or junction on any component of its path.
bool is_plain_directory(const std::filesystem::path& path);

// Removes the file itself (never what a link points to); false on any failure.
bool remove_file_no_follow(const std::filesystem::path& path);

// The whole file when it is a regular file of at most `max_bytes`; none for a
// link, a larger file or any failure.
std::optional<std::string> read_small_file_no_follow(const std::filesystem::path& path, std::size_t max_bytes);

// A regular file opened for reading without following a link: a link, a
// junction, a folder, a pipe or a device at the name is not opened, so what is
// read is the file whose size was taken.
class NoFollowFile {
 public:
  // None when nothing regular is at the name or it cannot be opened.
  static std::optional<NoFollowFile> open(const std::filesystem::path& path);

  NoFollowFile(NoFollowFile&& other) noexcept;
  NoFollowFile& operator=(NoFollowFile&&) = delete;
  ~NoFollowFile();

  // The size when it was opened.
  [[nodiscard]] std::uint64_t size() const { return size_; }
  // The file from where reading stands up to its end or `max_bytes`,
  // whichever comes first; none when a read fails.
  std::optional<std::string> read_up_to(std::uint64_t max_bytes);

 private:
  NoFollowFile(std::intptr_t native, std::uint64_t size) : native_(native), size_(size) {}

  std::intptr_t native_;  // the descriptor or handle; -1 once moved from
  std::uint64_t size_;
};

// Creates the file only when nothing of any kind is at its path, and writes
// it whole; a file that could not be written whole is removed again.
bool create_new_file(const std::filesystem::path& path, std::string_view bytes);

// A symbolic link, a junction or any other reparse point at the name, or a
// file that has other names too (hard links): writing through such a name
// would change a file somebody else chose.
bool is_linked_name(const std::filesystem::path& path);

enum class Replacement : std::uint8_t { written, linked, failed };

// Puts `bytes` at `path` as a new file written beside it and renamed over the
// name, so no existing file's content is ever written into. A linked name is
// left alone (`linked`); a folder at the name, or any failure, is `failed`.
Replacement replace_file_no_follow(const std::filesystem::path& path, std::string_view bytes);

// Hidden and not content indexed; failures are ignored.
void hide_trap_file(const std::filesystem::path& path);

// Reads a regular file of at most `max_bytes` and deletes it when `is_ours`
// accepts its bytes, all through one handle that nobody may write meanwhile:
// the file deleted is the file that was judged. True when it went.
bool delete_if_content(const std::filesystem::path& path, std::size_t max_bytes,
                       const std::function<bool(std::string_view)>& is_ours);

}  // namespace quorv::organs
