#include "app/quorv-app/link/json_scan.hpp"

#include <cmath>
#include <cstdlib>

#include "canal/json_chars.hpp"

namespace quorv::app {
namespace {

using canal::append_utf8;
using canal::hex_digit;

// Below 10^308 a decimal number is certainly finite as a double; only a
// number that may be larger is handed to strtod, which the parser also uses.
constexpr long kSurelyFiniteOrder = 308;
// Exponents are counted up to here: anything beyond decides nothing more.
constexpr long kExponentCap = 100'000;

class Scanner {
 public:
  Scanner(std::string_view text, int nesting_limit, JsonListener& listener)
      : text_(text), nesting_limit_(nesting_limit), listener_(listener) {}

  bool run() {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    for (;;) {
      if (!value()) return false;
      if (!after_value()) return false;
      if (open_.empty()) break;
    }
    skip_blanks();
    // The parser takes a zero byte where a token would start for the end of
    // the text, whatever follows it.
    return pos_ == text_.size() || text_[pos_] == '\0';
  }

 private:
  // One value at the cursor; a container is only opened, and when it has a
  // first member, its name is read too.
  bool value() {
    skip_blanks();
    if (pos_ >= text_.size()) return false;
    const int depth = static_cast<int>(open_.size());
    const char c = text_[pos_];
    if (c == '{' || c == '[') {
      if (depth >= nesting_limit_) return false;
      listener_.value(depth, JsonValue{c == '{' ? JsonKind::Object : JsonKind::Array});
      ++pos_;
      open_ += c == '{' ? '}' : ']';
      skip_blanks();
      if (take(open_.back())) {
        open_.pop_back();
        return true;
      }
      if (open_.back() == ']') return value();
      return member_name() && value();
    }
    JsonValue scalar;
    if (c == '"') {
      if (!string(nullptr)) return false;
      scalar.kind = JsonKind::String;
    } else if (c == 't' || c == 'f' || c == 'n') {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (text_.substr(pos_, word.size()) != word) return false;
      pos_ += word.size();
      scalar.kind = c == 'n' ? JsonKind::Null : JsonKind::Boolean;
      scalar.boolean = c == 't';
    } else if (!number(scalar)) {
      return false;
    }
    listener_.value(depth, scalar);
    return true;
  }

  // After a complete value: closes the containers it completes, then takes
  // the comma and, in an object, the next name, so that a value follows.
  bool after_value() {
    while (!open_.empty()) {
      skip_blanks();
      if (take(open_.back())) {
        open_.pop_back();
        continue;
      }
      if (!take(',')) return false;
      if (open_.back() == '}') return member_name();
      return true;
    }
    return true;
  }

  // A member's name and its colon.
  bool member_name() {
    skip_blanks();
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    const std::size_t start = pos_ + 1;
    bool escaped = false;
    if (!string(&escaped)) return false;
    std::string_view name = text_.substr(start, pos_ - 1 - start);
    if (escaped) {
      name_.clear();
      decode(name, name_);
      name = name_;
    }
    listener_.key(static_cast<int>(open_.size()), name);
    skip_blanks();
    return take(':');
  }

  // Checks the string at the cursor and steps over it; `escaped`, when
  // given, tells whether it holds an escape.
  bool string(bool* escaped) {
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (escaped) *escaped = true;
        if (!escape()) return false;
      } else if (c >= 0x80) {
        const std::size_t length = utf8_sequence();
        if (length == 0) return false;
        pos_ += length;
      } else {
        ++pos_;
      }
    }
  }

  // The escape at the cursor; a leading surrogate must be followed by an
  // escaped trailing one.
  bool escape() {
    ++pos_;
    if (pos_ >= text_.size()) return false;
    const char e = text_[pos_++];
    if (e != 'u') return e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't';
    const int unit = hex4();
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    if (!take('\\') || !take('u')) return false;
    const int low = hex4();
    return low >= 0xDC00 && low <= 0xDFFF;
  }

  int hex4() {
    if (text_.size() - pos_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(text_[pos_ + i]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    pos_ += 4;
    return v;
  }

  std::size_t utf8_sequence() const { return canal::utf8_sequence(text_.substr(pos_)); }

  // The body of a string already checked, its escapes decoded.
  static void decode(std::string_view body, std::string& out) {
    for (std::size_t i = 0; i < body.size();) {
      if (body[i] != '\\') {
        out += body[i++];
        continue;
      }
      const char e = body[i + 1];
      i += 2;
      switch (e) {
        case 'b': out += '\b'; continue;
        case 'f': out += '\f'; continue;
        case 'n': out += '\n'; continue;
        case 'r': out += '\r'; continue;
        case 't': out += '\t'; continue;
        case 'u': break;
        default: out += e; continue;
      }
      const auto unit = [&] {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v * 16 + static_cast<std::uint32_t>(hex_digit(body[i + k]));
        i += 4;
        return v;
      };
      std::uint32_t cp = unit();
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        i += 2;  // the second escape's backslash and u
        cp = 0x10000 + ((cp - 0xD800) << 10) + (unit() - 0xDC00);
      }
      append_utf8(out, cp);
    }
  }

  bool digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }

  bool number(JsonValue& out) {
    const std::size_t start = pos_;
    const bool negative = take('-');
    if (!digit()) return false;
    // The integer part's digits from its first that is not zero.
    long integral_digits = 0;
    std::uint64_t magnitude = 0;
    bool fits = true;
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit()) {
        const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
        if (magnitude > (UINT64_MAX - d) / 10) fits = false;
        magnitude = magnitude * 10 + d;
        ++integral_digits;
        ++pos_;
      }
    }
    bool integer = true;
    // Zeros after the point before the first other digit, and whether one came.
    long leading_fraction_zeros = 0;
    bool fraction_has_value = false;
    if (take('.')) {
      integer = false;
      if (!digit()) return false;
      while (digit()) {
        if (text_[pos_] != '0') fraction_has_value = true;
        if (!fraction_has_value) ++leading_fraction_zeros;
        ++pos_;
      }
    }
    long exponent = 0;
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integer = false;
      ++pos_;
      const bool exponent_negative = take('-');
      if (!exponent_negative) take('+');
      if (!digit()) return false;
      while (digit()) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (text_[pos_] - '0');
        ++pos_;
      }
      if (exponent_negative) exponent = -exponent;
    }
    if (integer && fits && !negative) {
      out = JsonValue{JsonKind::Unsigned, false, magnitude};
      return true;
    }
    if (integer && fits && magnitude <= (std::uint64_t{1} << 63)) {
      out = JsonValue{JsonKind::Signed, false, 0, static_cast<std::int64_t>(0 - magnitude)};
      return true;
    }
    out = JsonValue{JsonKind::Float};
    if (integral_digits == 0 && !fraction_has_value) return true;  // zero
    const long order = (integral_digits > 0 ? integral_digits : -leading_fraction_zeros) + exponent;
    if (order <= kSurelyFiniteOrder) return true;
    const std::string token(text_.substr(start, pos_ - start));
    return std::isfinite(std::strtod(token.c_str(), nullptr));
  }

  void skip_blanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  std::string_view text_;
  int nesting_limit_;
  JsonListener& listener_;
  std::size_t pos_ = 0;
  // The closing bracket of each open container, innermost last.
  std::string open_;
  std::string name_;
};

}  // namespace

bool scan_json(std::string_view text, int nesting_limit, JsonListener& listener) {
  return Scanner(text, nesting_limit, listener).run();
}

}  // namespace quorv::app
