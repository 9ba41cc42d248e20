/*
 * Recognises a canonical journal line in one forward pass, without building an entry. A cursor
 * moves through the fixed field order, and each helper either consumes its part or reports a
 * mismatch, which ends the walk with no result. Numbers and escapes are held to a single spelling,
 * because a line taken here stands for its own canonical text. The returned view points into the
 * caller's line, which must outlive it.
 */
#include "journal/canonical_line.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "journal/json_out.hpp"
#include "journal/json_scan.hpp"

namespace quorv::journal {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Walks the canonical layout; any departure stops it.
class Recognizer {
 public:
  explicit Recognizer(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

  std::optional<std::string_view> run() {
    if (!(literal("{\"at\":") && text() && literal(",\"ms\":") && decimal(20, "18446744073709551615") &&
          literal(",\"session\":") && text() && literal(",\"tick\":") && decimal(20, "18446744073709551615") &&
          literal(",\"verdict\":") && text() && literal(",\"organ\":") && text() && literal(",\"key\":") && text() &&
          literal(",\"value\":") && text() && literal(",\"magnitude\":") && magnitude()))
      return std::nullopt;
    if (literal(",\"priority\":") && !non_empty_text()) return std::nullopt;
    if (literal(",\"trace\":[")) {
      // The first step is required before any comma is looked for, so an empty trace list is
      // refused; the canonical form leaves the field out instead.
      do {
        if (!step()) return std::nullopt;
      } while (literal(","));
      if (!literal("]")) return std::nullopt;
    }
    if (!literal(",\"prev\":")) return std::nullopt;
    const char* start = p_ + 1;
    // Earlier fields may have set the flag. Cleared here, it tells of `prev` alone, whose raw
    // bytes equal its decoded value only when it holds no escape.
    escapes_ = false;
    if (!text() || escapes_) return std::nullopt;
    const std::string_view prev(start, static_cast<std::size_t>(p_ - 1 - start));
    if (!literal("}") || p_ != end_) return std::nullopt;
    return prev;
  }

 private:
  const char* p_;
  const char* const end_;
  bool escapes_ = false;

  // The length is known when compiled, so the comparison is inlined.
  template <std::size_t N>
  bool literal(const char (&text)[N]) {
    constexpr std::size_t length = N - 1;
    if (static_cast<std::size_t>(end_ - p_) < length) return false;
    std::size_t i = 0;
    // Compares eight bytes at a time, then the rest singly: `,"session":` has 11 characters, so
    // one block and three bytes. The length check above keeps each load inside the line, and
    // memcpy allows any alignment.
    for (; i + 8 <= length; i += 8) {
      std::uint64_t have, want;
      std::memcpy(&have, p_ + i, 8);
      std::memcpy(&want, text + i, 8);
      if (have != want) return false;
    }
    for (; i < length; ++i)
      if (p_[i] != text[i]) return false;
    // Only a full match moves the cursor, so an absent optional field leaves it in place for the
    // next literal to try.
    p_ += length;
    return true;
  }

  // A string as the writer writes it: only the escapes it uses.
  bool text() {
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    for (;;) {
      p_ = find_string_special(p_, end_);
      if (p_ == end_) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (!escape()) return false;
    }
  }

  // `p_` stands on a byte that is a backslash or a control character.
  [[gnu::noinline]] bool escape() {
    if (*p_++ != '\\' || p_ == end_) return false;
    escapes_ = true;
    const char e = *p_++;
    if (e == '"' || e == '\\' || e == 'b' || e == 't' || e == 'n' || e == 'f' || e == 'r') return true;
    if (e != 'u' || end_ - p_ < 4 || p_[0] != '0' || p_[1] != '0' || (p_[2] != '0' && p_[2] != '1')) return false;
    const char low = p_[3];
    const bool hex = is_digit(low) || (low >= 'a' && low <= 'f');
    const bool has_short_form = p_[2] == '0' && (low == '8' || low == '9' || low == 'a' || low == 'c' || low == 'd');
    p_ += 4;
    return hex && !has_short_form;
  }

  // Peeks at the byte after the opening quote: an empty string has its closing quote there.
  bool non_empty_text() { return end_ - p_ >= 2 && p_[1] != '"' && text(); }

  // Decimal digits without leading zeros, at most the given maximum.
  bool decimal(std::size_t max_digits, std::string_view max) {
    const char* start = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    const auto n = static_cast<std::size_t>(p_ - start);
    if (n == 0 || (n > 1 && *start == '0') || n > max_digits) return false;
    // Fewer digits than the maximum cannot exceed it; at equal length, text order is numeric
    // order, so 4294967296 is refused against 4294967295.
    return n < max_digits || std::string_view(start, n) <= max;
  }

  bool magnitude() {
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    while (p_ < end_ && (is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == '+' || *p_ == '-')) ++p_;
    const std::string_view token(start, static_cast<std::size_t>(p_ - start));
    if (token.empty() || !is_digit(token.back())) return false;
    // The reader takes a number with a point or an exponent through the nearest double.
    double value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec != std::errc() || result.ptr != p_) return false;
    std::string written;
    // Narrows to float and writes the number again; only the identical text passes. 1.50e+13 comes
    // back without its extra zero and is refused, and so is a token with neither point nor
    // exponent.
    append_json_number(written, static_cast<float>(value));
    return written == token && written.find_first_of(".e") != std::string::npos;
  }

  bool step() {
    if (!(literal("{\"organ\":") && text() && literal(",\"evidence\":") && text() && literal(",\"key\":") && text() &&
          literal(",\"value\":") && text()))
      return false;
    if (literal(",\"node\":") && !decimal(10, "4294967295")) return false;
    return literal("}");
  }
};

}  // namespace

std::optional<std::string_view> canonical_line_prev(std::string_view line) { return Recognizer(line).run(); }

}  // namespace quorv::journal
