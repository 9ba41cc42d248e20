#pragma once
// Lines, UTF-8 validity and Unicode white space, as journal readers see them.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::journal {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Where the first sequence that is not strict UTF-8 starts; the whole size
// when there is none.
std::size_t valid_utf8_length(std::string_view bytes);

// The text with each invalid sequence (each maximal invalid part) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The Unicode White_Space characters.
bool is_unicode_white_space(char32_t c);

// Without Unicode white space at either end.
std::string_view trim_unicode_white_space(std::string_view text);

// The words of a text, between runs of Unicode white space.
std::vector<std::string_view> unicode_words(std::string_view text);

// Whether the text is empty or holds only Unicode white space.
inline bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// The lines of a text: split at each line feed, one carriage return before it
// dropped; a last line without line feed counts, a final line feed adds no
// empty line.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text) : rest_(text) {}

  bool next(std::string_view& line) {
    if (done_ || rest_.empty()) return false;
    const void* lf = std::memchr(rest_.data(), '\n', rest_.size());
    if (lf == nullptr) {
      line = rest_;
      done_ = true;
      return true;
    }
    const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - rest_.data());
    line = rest_.substr(0, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    rest_.remove_prefix(length + 1);
    return true;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

}  // namespace quorv::journal
