#pragma once
// A strict, forward-only JSON reader over one message body (RFC 8259, UTF-8).
// It reads token by token, so callers decide the shape they accept, and it
// skips unwanted values with a bracket stack of its own: nesting depth never
// grows the thread's stack. Failures are texts.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorv::canal {

struct JsonNumber {
  enum class Kind : std::uint8_t { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t magnitude = 0;  // Unsigned and Negative: the absolute value
  double value = 0.0;           // Float, and integers beyond 64 bits
};

class JsonCursor {
 public:
  using Failure = std::string;

  explicit JsonCursor(std::string_view text) : text_(text) {}

  // Skips space, tab, line feed and carriage return.
  void skip_blanks();
  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  // The next byte, or '\0' at the end.
  [[nodiscard]] char peek() const { return at_end() ? '\0' : text_[pos_]; }
  // Takes `c` if it is next.
  bool take(char c);
  // The failure text for something unexpected at the current position.
  [[nodiscard]] Failure unexpected(std::string_view what) const;

  // The cursor stands on '"'. Escapes are decoded; the text must be valid
  // UTF-8 and hold no raw control character.
  std::expected<std::string, Failure> read_string();
  // The cursor stands on '-' or a digit.
  std::expected<JsonNumber, Failure> read_number();
  // Reads `true`, `false` or `null` exactly.
  std::expected<void, Failure> read_word(std::string_view word);
  // Skips one value of any kind and depth.
  std::expected<void, Failure> skip_value();
  // Reads the value at the cursor far enough to name it in a type failure:
  // "null", "boolean `true`", "integer `7`", "floating point `7.5`",
  // "string \"x\"", "map", "sequence".
  std::expected<std::string, Failure> describe_value();

 private:
  std::expected<void, Failure> scan_string(std::string* out);
  std::expected<void, Failure> skip_scalar();

  std::string_view text_;
  std::size_t pos_ = 0;
};

// How a number is named in failure texts ("integer `7`", "floating point `7.0`").
std::string describe_number(const JsonNumber& number);

}  // namespace quorv::canal
