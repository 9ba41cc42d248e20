/*
 * Walks one JSON text from front to back through a single byte position that the reading methods
 * move forward. Callers look at the next byte and call the method for that kind of token. Kept and
 * skipped strings go through one scanner, so a skipped string is checked as strictly as one that
 * is kept. The position is not put back after a failure and may then stand inside a token.
 * skip_value passes over blanks itself, while the string, number and word readers must start right
 * on their first byte.
 */
#include "canal/json_cursor.hpp"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "canal/json_chars.hpp"

namespace quorv::canal {
std::string describe_number(const JsonNumber& number) {
  switch (number.kind) {
    case JsonNumber::Kind::Unsigned: return "integer `" + std::to_string(number.magnitude) + "`";
    case JsonNumber::Kind::Negative: return "integer `-" + std::to_string(number.magnitude) + "`";
    case JsonNumber::Kind::Float: break;
  }
  // The shortest text that reads back as the same double takes at most 24 bytes, so the buffer
  // cannot run out.
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number.value).ptr;
  std::string text(buffer, end);
  // A whole value such as 7.0 is written as `7` and gets `.0`, or it would look like an integer.
  // `1e+20` is left alone for its `e`, `inf` and `nan` for their `n`.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

void JsonCursor::skip_blanks() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

bool JsonCursor::take(char c) {
  // peek() also gives '\0' at the end, so without at_end() a wanted '\0' would match there and
  // push the position past the text.
  if (peek() != c || at_end()) return false;
  ++pos_;
  return true;
}

JsonCursor::Failure JsonCursor::unexpected(std::string_view what) const {
  if (at_end()) return "EOF while parsing " + std::string(what);
  return "expected " + std::string(what) + " at byte " + std::to_string(pos_);
}

std::expected<std::string, JsonCursor::Failure> JsonCursor::read_string() {
  std::string out;
  if (auto r = scan_string(&out); !r) return std::unexpected(r.error());
  return out;
}

// Checks a string up to its closing quote and decodes it into `out`, or only checks it when `out`
// is null. After a failure `out` may hold a decoded part, which read_string drops.
std::expected<void, JsonCursor::Failure> JsonCursor::scan_string(std::string* out) {
  ++pos_;  // the opening quote
  for (;;) {
    if (at_end()) return std::unexpected("EOF while parsing a string");
    // Unsigned, or UTF-8 bytes would be negative where char is signed and pass for control
    // characters.
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) return std::unexpected("control character in a string at byte " + std::to_string(pos_));
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence(text_.substr(pos_));
      if (length == 0) return std::unexpected("invalid UTF-8 in a string at byte " + std::to_string(pos_));
      if (out) out->append(text_.substr(pos_, length));
      pos_ += length;
      continue;
    }
    if (c != '\\') {
      if (out) *out += static_cast<char>(c);
      ++pos_;
      continue;
    }
    // Failures in an escape name its backslash, not the byte where reading stopped.
    const std::size_t escape_at = pos_;
    ++pos_;
    if (at_end()) return std::unexpected("EOF while parsing a string");
    const char e = text_[pos_++];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: return std::unexpected("invalid escape at byte " + std::to_string(escape_at));
    }
    if (e != 'u') {
      if (out) *out += plain;
      continue;
    }
    // Moves the position only when all four digits are good; `00e9` gives 14 * 16 + 9 = 233.
    const auto read_hex4 = [&]() -> std::int32_t {
      if (text_.size() - pos_ < 4) return -1;
      std::int32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(text_[pos_ + i]);
        if (d < 0) return -1;
        v = v * 16 + d;
      }
      pos_ += 4;
      return v;
    };
    const std::int32_t unit = read_hex4();
    if (unit < 0) return std::unexpected("invalid \\u escape at byte " + std::to_string(escape_at));
    std::uint32_t cp = static_cast<std::uint32_t>(unit);
    if (cp >= 0xDC00 && cp <= 0xDFFF)
      return std::unexpected("lone trailing surrogate at byte " + std::to_string(escape_at));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (!(take('\\') && take('u')))
        return std::unexpected("lone leading surrogate at byte " + std::to_string(escape_at));
      const std::int32_t low = read_hex4();
      // A short or malformed second escape gives -1, which is below 0xDC00 and so ends here too.
      if (low < 0xDC00 || low > 0xDFFF)
        return std::unexpected("lone leading surrogate at byte " + std::to_string(escape_at));
      // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
    }
    if (out) append_utf8(*out, cp);
  }
}

std::expected<JsonNumber, JsonCursor::Failure> JsonCursor::read_number() {
  const std::size_t start = pos_;
  const auto digit = [&] { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  const bool negative = take('-');
  if (!digit()) return std::unexpected("invalid number at byte " + std::to_string(start));
  // A leading zero must stand alone: `0` and `0.5` pass, `01` does not.
  if (text_[pos_] == '0') {
    ++pos_;
    if (digit()) return std::unexpected("invalid number at byte " + std::to_string(start));
  } else {
    while (digit()) ++pos_;
  }
  const std::size_t integral_end = pos_;
  bool fractional = false;
  if (take('.')) {
    if (!digit()) return std::unexpected("invalid number at byte " + std::to_string(start));
    while (digit()) ++pos_;
    fractional = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    if (!take('+')) take('-');
    if (!digit()) return std::unexpected("invalid number at byte " + std::to_string(start));
    while (digit()) ++pos_;
    fractional = true;
  }
  JsonNumber n;
  // Without fraction or exponent the exact integer is kept if it fits: 18446744073709551615 does,
  // one more becomes a Float and may lose digits. Below zero the limit is -9223372036854775808.
  if (!fractional) {
    const std::string_view digits = text_.substr(start + (negative ? 1 : 0), integral_end - start - (negative ? 1 : 0));
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n.magnitude);
    const bool fits = ec == std::errc() && end == digits.data() + digits.size() &&
                      (!negative || n.magnitude <= (std::uint64_t{1} << 63));
    if (fits) {
      // `-0` becomes Unsigned 0, so a Negative number is below zero.
      n.kind = negative && n.magnitude != 0 ? JsonNumber::Kind::Negative : JsonNumber::Kind::Unsigned;
      return n;
    }
  }
  n.kind = JsonNumber::Kind::Float;
  // from_chars has already filled this in when a negative number was only refused for lying below
  // -2^63.
  n.magnitude = 0;
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  n.value = std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
  return n;
}

std::expected<void, JsonCursor::Failure> JsonCursor::read_word(std::string_view word) {
  // What follows the word is not looked at: `nullx` passes here and leaves `x` for the caller.
  if (text_.substr(pos_, word.size()) != word) return std::unexpected(unexpected("a value"));
  pos_ += word.size();
  return {};
}

std::expected<void, JsonCursor::Failure> JsonCursor::skip_scalar() {
  switch (peek()) {
    case '"': return scan_string(nullptr);
    case 't': return read_word("true");
    case 'f': return read_word("false");
    case 'n': return read_word("null");
    default: break;
  }
  if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
    auto n = read_number();
    if (!n) return std::unexpected(n.error());
    return {};
  }
  return std::unexpected(unexpected("a value"));
}

// In `[{"a":1}]` the stack grows to `]` `}`, the key and colon are passed, 1 is skipped as a
// scalar, then both brackets are taken and the empty stack ends the call. Text after the value is
// left to the caller.
std::expected<void, JsonCursor::Failure> JsonCursor::skip_value() {
  std::vector<char> open;  // the closing bracket of each open array or object
  for (;;) {
    // One value starts here.
    skip_blanks();
    const char c = peek();
    bool value_done = true;
    if (c == '[' || c == '{') {
      ++pos_;
      skip_blanks();
      const char close = c == '[' ? ']' : '}';
      // An empty `[]` or `{}` is already a complete value and never enters the stack.
      if (!take(close)) {
        open.push_back(close);
        value_done = false;
        if (close == '}') {
          if (peek() != '"') return std::unexpected(unexpected("a key"));
          if (auto r = scan_string(nullptr); !r) return r;
          skip_blanks();
          if (!take(':')) return std::unexpected(unexpected("`:`"));
        }
      }
    } else if (auto r = skip_scalar(); !r) {
      return r;
    }
    if (!value_done) continue;
    // After a value: close what is complete, or move to the next member.
    for (;;) {
      if (open.empty()) return {};
      skip_blanks();
      if (take(open.back())) {
        open.pop_back();
        continue;
      }
      // After a comma the outer loop demands another value, and an object a key first, so `[1,]`
      // and `{"a":1,}` fail.
      if (!take(',')) return std::unexpected(unexpected("`,` or a closing bracket"));
      if (open.back() == '}') {
        skip_blanks();
        if (peek() != '"') return std::unexpected(unexpected("a key"));
        if (auto r = scan_string(nullptr); !r) return r;
        skip_blanks();
        if (!take(':')) return std::unexpected(unexpected("`:`"));
      }
      break;
    }
  }
}

// An object or array is named by its bracket alone and the cursor stays on it; other values are
// read whole, so a malformed one fails instead of being named.
std::expected<std::string, JsonCursor::Failure> JsonCursor::describe_value() {
  switch (peek()) {
    case '{': return std::string("map");
    case '[': return std::string("sequence");
    case 'n':
      if (auto r = read_word("null"); !r) return std::unexpected(r.error());
      return std::string("null");
    case 't':
      if (auto r = read_word("true"); !r) return std::unexpected(r.error());
      return std::string("boolean `true`");
    case 'f':
      if (auto r = read_word("false"); !r) return std::unexpected(r.error());
      return std::string("boolean `false`");
    case '"': {
      auto s = read_string();
      if (!s) return std::unexpected(s.error());
      return "string \"" + *s + "\"";
    }
    default: break;
  }
  if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
    auto n = read_number();
    if (!n) return std::unexpected(n.error());
    return describe_number(*n);
  }
  return std::unexpected(unexpected("a value"));
}

}  // namespace quorv::canal
