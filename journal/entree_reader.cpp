/*
 * Reads one journal line into an entry and notes whether the line was written in the canonical
 * form. Parser moves a single cursor over the bytes; a method that succeeds leaves it just past
 * what it read, and one that fails sets the error and returns false, which its callers pass
 * straight up. The canonical flag starts true and is cleared at each departure from the writer's
 * form, such as white space, another member order or a needless escape. EntreeReader lends its
 * entry and scratch buffer to the parser, so whatever a line omits has to be cleared explicitly.
 */
#include "journal/entree_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "journal/json_out.hpp"
#include "journal/json_scan.hpp"

namespace quorv::journal {
namespace {

// Members of an entry and of a step, in the order of their canonical text.
enum EntreeMember { kAt, kMs, kSession, kTick, kVerdict, kOrgan, kKey, kValue, kMagnitude, kPriority, kTrace, kPrev };
// Indexed by EntreeMember, so both lists must keep the same order. That order also gives the
// positions in the array form and the test for canonical order.
constexpr std::string_view kEntreeNames[] = {"at",  "ms",    "session",   "tick",     "verdict", "organ",
                                             "key", "value", "magnitude", "priority", "trace",   "prev"};
constexpr int kEntreeMembers = 12;

// The optional node must stay last: parse_etape treats every index before it as required.
enum EtapeMember { kStepOrgan, kStepEvidence, kStepKey, kStepValue, kStepNode };
constexpr std::string_view kEtapeNames[] = {"organ", "evidence", "key", "value", "node"};
constexpr int kEtapeMembers = 5;

// Unknown members may nest; deeper than this is refused rather than risk the stack.
constexpr int kMaxDepth = 128;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The mark for a character that is no hexadecimal digit; parse_hex4 turns it into an error.
  return -1;
}

// parse_escape hands over no lone surrogate and nothing above U+10FFFF, so four bytes are enough.
// U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A number token as the JSON grammar has it.
struct NumberToken {
  // A view into the line being parsed, so it lives no longer than that line.
  std::string_view text;
  // Kept apart from the value so that "-0" can be refused as an unsigned number and keep its sign
  // as a float.
  bool negative = false;
  bool integer = true;  // no fraction and no exponent
};

// Serves for one line. It keeps pointers into the line and references to the entry and scratch
// buffer, so these must outlive it.
class Parser {
 public:
  Parser(std::string_view text, Entree& out, std::string& scratch)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), out_(out), scratch_(scratch) {}

  // Has a meaning only once parse_line has returned true.
  bool canonical = true;
  std::string error;

  bool parse_line() {
    skip_ws();
    if (p_ == end_) return fail("EOF while parsing a value");
    if (*p_ == '{') {
      if (!parse_entree_object()) return false;
    } else if (*p_ == '[') {
      // The positional form is accepted, but the writer produces objects.
      canonical = false;
      if (!parse_entree_array()) return false;
    } else {
      return fail("invalid type, expected struct Entree");
    }
    skip_ws();
    // White space may follow the value; anything else, a second object included, is refused.
    if (p_ != end_) return fail("trailing characters");
    return true;
  }

 private:
  const char* const begin_;
  const char* p_;
  const char* const end_;
  Entree& out_;
  std::string& scratch_;

  // Returns false so that callers can report and leave in one statement. The column is the byte
  // offset of the cursor plus one, so a failure at the first byte gives column 1.
  bool fail(std::string_view message) {
    error.assign(message);
    error += " at line 1 column ";
    append_json_unsigned(error, static_cast<std::uint64_t>(p_ - begin_) + 1);
    return false;
  }

  bool fail_member(std::string_view message, std::string_view name) {
    std::string text(message);
    text += " `";
    text += name;
    text += '`';
    return fail(text);
  }

  void skip_ws() {
    const char* start = p_;
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    // The canonical text is compact, so a single blank between tokens is enough to clear the flag.
    if (p_ != start) canonical = false;
  }

  // Skips blanks on both sides, so on success the cursor stands on the next token or at the end of
  // the line.
  bool expect(char c, std::string_view message) {
    skip_ws();
    if (p_ == end_ || *p_ != c) return fail(message);
    ++p_;
    skip_ws();
    return true;
  }

  // Finds the next byte that a string cannot simply copy: the closing quote, a backslash or a
  // control character; gives the end of the line when there is none.
  const char* find_special(const char* from) const { return find_string_special(from, end_); }

  // One escape after its backslash; `p_` stands on the escape letter.
  bool parse_escape(std::string& out) {
    if (p_ == end_) return fail("EOF while parsing a string");
    const char letter = *p_++;
    switch (letter) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        // Valid JSON, but a slash needs no escape.
        canonical = false;
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return fail("invalid escape");
    }
    char32_t code = 0;
    if (!parse_hex4(code)) return false;
    // The second half of a surrogate pair cannot come first.
    if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (code >= 0xD800 && code <= 0xDBFF) {
      // The length is tested before the two bytes are read, as the line may end here.
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("unexpected end of hex escape");
      p_ += 2;
      char32_t low = 0;
      if (!parse_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600;
      // the highest pair gives 0x10FFFF.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      canonical = false;
    } else {
      // The canonical text uses \u only for the controls without a short escape, in lower case.
      const bool short_escape = code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r';
      const auto upper = [](char c) { return c >= 'A' && c <= 'F'; };
      if (code >= 0x20 || short_escape || upper(p_[-2]) || upper(p_[-1])) canonical = false;
    }
    append_utf8(out, code);
    return true;
  }

  // Shifts digits into the value it is given, so the caller must start it at zero.
  bool parse_hex4(char32_t& code) {
    if (end_ - p_ < 4) return fail("EOF while parsing a string");
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(*p_++);
      if (v < 0) return fail("invalid escape");
      code = (code << 4) | static_cast<char32_t>(v);
    }
    return true;
  }

  // A string value into `out`; `p_` stands on the opening quote.
  bool parse_string(std::string& out) {
    // The target may still hold text from an earlier line or name.
    out.clear();
    ++p_;
    for (;;) {
      const char* stop = find_special(p_);
      // Ordinary bytes are copied as a run up to the next special one, not one at a time.
      out.append(p_, stop);
      p_ = stop;
      if (p_ == end_) return fail("EOF while parsing a string");
      const char c = *p_++;
      if (c == '"') return true;
      if (c != '\\') {
        // Steps back so that the reported column is that of the control character itself.
        --p_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (!parse_escape(out)) return false;
    }
  }

  // A member name; a name without escapes is viewed in place.
  bool parse_name(std::string_view& name) {
    if (p_ == end_ || *p_ != '"') return fail("key must be a string");
    const char* start = p_ + 1;
    const char* stop = find_special(start);
    if (stop < end_ && *stop == '"') {
      // Points into the line, with no copy, which is the usual case.
      name = std::string_view(start, static_cast<std::size_t>(stop - start));
      p_ = stop + 1;
      return true;
    }
    canonical = false;
    // The cursor has not moved from the opening quote, so the name is read again from its start.
    // An unfinished name or one with a control character also comes this way and gets its error
    // here.
    if (!parse_string(scratch_)) return false;
    // Holds until the scratch buffer is written again, which skip_value may do; parse_members has
    // turned the name into an index by then.
    name = scratch_;
    return true;
  }

  bool parse_text(std::string& out) {
    if (p_ == end_ || *p_ != '"') return fail("invalid type, expected a string");
    return parse_string(out);
  }

  // Checks the grammar and marks the extent of the number; turning it into a value is left to the
  // caller, who knows the type.
  bool scan_number(NumberToken& token) {
    const char* start = p_;
    token = NumberToken{};
    if (p_ < end_ && *p_ == '-') {
      token.negative = true;
      ++p_;
    }
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail("invalid number");
    if (*p_ == '0') {
      ++p_;
      // A leading zero stands alone: "0" and "0.5" pass, "007" does not.
      if (p_ < end_ && *p_ >= '0' && *p_ <= '9') return fail("invalid number");
    } else {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && *p_ == '.') {
      token.integer = false;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      token.integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    token.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
  }

  // Tells a value of another type, such as a string, from a number that is badly written, so each
  // gets its own message.
  bool at_number() const { return p_ < end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')); }

  bool parse_unsigned(std::uint64_t& value, std::uint64_t max, std::string_view type) {
    if (!at_number()) return fail_type(type);
    NumberToken token;
    if (!scan_number(token)) return false;
    // Judged by the spelling, not the value: "-0", "1.0" and "1e3" are refused.
    if (token.negative || !token.integer) return fail_type(type);
    const auto result = std::from_chars(token.text.data(), token.text.data() + token.text.size(), value);
    // from_chars reports what exceeds 64 bits, and max narrows the range further: for a node
    // 4294967295 passes and 4294967296 fails.
    if (result.ec != std::errc() || value > max) return fail_type(type);
    return true;
  }

  bool fail_type(std::string_view type) {
    std::string text = "invalid type or value, expected ";
    text += type;
    return fail(text);
  }

  bool parse_magnitude(float& value) {
    if (!at_number()) return fail("invalid type, expected f32");
    NumberToken token;
    if (!scan_number(token)) return false;
    value = number_as_f32(token);
    // Beyond the float range it would read as infinity, which the writer
    // writes as null, which no reader takes back.
    if (!std::isfinite(value)) return fail("number out of range for f32");
    std::string written;
    append_json_number(written, value);
    // The value is written back and compared with what was read: "0.10" and "0.1" give the same
    // float, but only the second matches its own output.
    if (written != token.text) canonical = false;
    return true;
  }

  // An integer goes straight to the nearest f32; any other number (and an
  // integer beyond 64 bits) through the nearest f64.
  static float number_as_f32(const NumberToken& token) {
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    // Going directly to float rounds once; a detour through double could round twice and land on a
    // neighbouring float.
    if (token.integer) {
      if (!token.negative) {
        std::uint64_t u = 0;
        if (std::from_chars(first, last, u).ec == std::errc()) return static_cast<float>(u);
      } else {
        std::int64_t i = 0;
        // An integer zero has no sign, so "-0" is given its negative zero here.
        if (std::from_chars(first, last, i).ec == std::errc()) return i == 0 ? -0.0f : static_cast<float>(i);
      }
    }
    double d = 0;
    const auto result = std::from_chars(first, last, d);
    // Beyond the range the result has to be worked out from the text; d would otherwise stay at 0
    // even for a huge number.
    if (result.ec == std::errc::result_out_of_range) d = out_of_range_value(token);
    return static_cast<float>(d);
  }

  // from_chars leaves the value alone when it overflows or underflows the
  // double range; tell the two apart from the decimal exponent.
  static double out_of_range_value(const NumberToken& token) {
    std::string_view s = token.text;
    if (token.negative) s.remove_prefix(1);
    const std::size_t e_at = s.find_first_of("eE");
    // Without an exponent e_at is npos, and the mantissa is the whole text.
    const std::string_view mantissa = s.substr(0, e_at);
    std::int64_t exponent = 0;
    if (e_at != std::string_view::npos) {
      std::string_view e = s.substr(e_at + 1);
      const bool minus = !e.empty() && e.front() == '-';
      if (!e.empty() && (e.front() == '+' || e.front() == '-')) e.remove_prefix(1);
      // The cap keeps a long run of exponent digits from overflowing the integer, and is still far
      // outside the range of a double.
      for (const char c : e) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
      if (minus) exponent = -exponent;
    }
    // Position of the first significant digit relative to the units.
    const std::size_t point = mantissa.find('.');
    const std::size_t int_digits = point == std::string_view::npos ? mantissa.size() : point;
    const std::size_t first = mantissa.find_first_of("123456789");
    std::int64_t order = 0;
    // A mantissa of zeros is zero whatever its exponent; the sign is kept.
    if (first == std::string_view::npos) return token.negative ? -0.0 : 0.0;
    // The order is the power of ten of the first significant digit: 2 for "123.4", where 3 digits
    // stand before the point, and -3 for "0.0012", whose 1 is at index 4 with the point at index
    // 1.
    if (first < int_digits)
      order = static_cast<std::int64_t>(int_digits - first) - 1;
    else
      order = -static_cast<std::int64_t>(first - int_digits);
    // The number is already known to be out of range, so the sign of the sum settles it: 1e400
    // gives infinity, which parse_magnitude refuses, and 1e-400 gives zero.
    const double magnitude = order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return token.negative ? -magnitude : magnitude;
  }

  bool parse_literal(std::string_view word) {
    // The length is tested first so that memcmp stays within the line. A word that runs on, such
    // as "truex", fails at the caller's test for a comma or closing bracket.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return fail("expected value");
    p_ += word.size();
    return true;
  }

  bool at_null() const { return end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0; }

  // Any well-formed value, discarded.
  bool skip_value(int depth) {
    // An unknown member's value starts at depth 1, so level 128 is still read and level 129 is
    // refused.
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    if (p_ == end_) return fail("EOF while parsing a value");
    switch (*p_) {
      case '"':
        // The text is not kept, but it is parsed in full so that bad escapes and control
        // characters are still refused.
        return parse_string(scratch_);
      case 't':
        return parse_literal("true");
      case 'f':
        return parse_literal("false");
      case 'n':
        return parse_literal("null");
      case '[': {
        ++p_;
        skip_ws();
        if (p_ < end_ && *p_ == ']') {
          ++p_;
          return true;
        }
        for (;;) {
          skip_ws();
          if (!skip_value(depth + 1)) return false;
          skip_ws();
          // After a comma the loop demands another value, so "[1,]" fails on its closing bracket.
          if (p_ < end_ && *p_ == ',') {
            ++p_;
            continue;
          }
          if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
          }
          return fail("expected `,` or `]`");
        }
      }
      case '{': {
        ++p_;
        skip_ws();
        if (p_ < end_ && *p_ == '}') {
          ++p_;
          return true;
        }
        for (;;) {
          skip_ws();
          std::string_view name;
          // Names inside a skipped object are checked for form, not for duplicates.
          if (!parse_name(name)) return false;
          if (!expect(':', "expected `:`")) return false;
          if (!skip_value(depth + 1)) return false;
          skip_ws();
          if (p_ < end_ && *p_ == ',') {
            ++p_;
            continue;
          }
          if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
          }
          return fail("expected `,` or `}`");
        }
      }
      default: {
        NumberToken token;
        // Any other first byte ends up here, and scan_number refuses it unless it begins a number.
        return scan_number(token);
      }
    }
  }

  // Walks the members of an object; `member` reads the value of a known name
  // (its index, or -1 for an unknown one). `p_` stands on the opening brace.
  template <class Names, class ReadMember>
  bool parse_members(const Names& names, int count, std::uint32_t& seen, ReadMember member) {
    ++p_;
    skip_ws();
    // An empty object leaves seen untouched, and the caller then reports the first required member
    // as missing.
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    // The index of the last known member read; unknown names leave it as it is.
    int last_index = -1;
    for (;;) {
      skip_ws();
      std::string_view name;
      if (!parse_name(name)) return false;
      int index = -1;
      // The canonical order makes the next expected name the usual hit.
      for (int i = last_index + 1; i < count + last_index + 1; ++i) {
        // The search starts after the last hit and wraps round: with 12 names and last index 3 it
        // tries 4 to 11, then 0 to 3, so each name is compared at most once.
        const int k = i % count;
        if (names[k] == name) {
          index = k;
          break;
        }
      }
      if (!expect(':', "expected `:`")) return false;
      if (index < 0) {
        // An unknown member is dropped, so the entry written again would differ from this line.
        canonical = false;
        if (!skip_value(1)) return false;
      } else {
        // Bit i of seen stands for names[i]; a second value is refused before it can overwrite the
        // first.
        if (seen & (1u << index)) return fail_member("duplicate field", names[index]);
        seen |= 1u << index;
        // A name that comes before the last one in the list is out of canonical order, though
        // still accepted.
        if (index <= last_index) canonical = false;
        last_index = index;
        if (!member(index)) return false;
      }
      skip_ws();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        return true;
      }
      return fail("expected `,` or `}`");
    }
  }

  // Serves both forms of an entry: the index comes from a name in an object and from the position
  // in an array.
  bool read_entree_member(int index) {
    switch (index) {
      case kAt:
        return parse_text(out_.at);
      case kMs:
        return parse_unsigned(out_.ms, UINT64_MAX, "u64");
      case kSession:
        return parse_text(out_.session);
      case kTick:
        return parse_unsigned(out_.tick, UINT64_MAX, "u64");
      case kVerdict:
        return parse_text(out_.verdict);
      case kOrgan:
        return parse_text(out_.organ);
      case kKey:
        return parse_text(out_.key);
      case kValue:
        return parse_text(out_.value);
      case kMagnitude:
        return parse_magnitude(out_.magnitude);
      case kPriority:
        return parse_text(out_.priority);
      case kTrace:
        return deserialize_trace();
      case kPrev:
        return parse_text(out_.prev);
    }
    return false;
  }

  bool parse_entree_object() {
    std::uint32_t seen = 0;
    if (!parse_members(kEntreeNames, kEntreeMembers, seen, [this](int index) { return read_entree_member(index); }))
      return false;
    // Priority and trace may be absent; of the others, the first one missing in canonical order is
    // the one reported.
    for (int i = 0; i < kEntreeMembers; ++i) {
      if (i == kPriority || i == kTrace || (seen & (1u << i))) continue;
      return fail_member("missing field", kEntreeNames[i]);
    }
    // An optional member written empty is read as absent, and written again without it.
    if (!(seen & (1u << kPriority)))
      out_.priority.clear();
    else if (out_.priority.empty())
      canonical = false;
    // The entry may still hold the steps of the line read before, so an absent trace has to be
    // emptied here.
    if (!(seen & (1u << kTrace)))
      out_.trace.clear();
    else if (out_.trace.empty())
      canonical = false;
    return true;
  }

  // The elements of an array, each read by `element` with its position; `p_`
  // stands on the opening bracket. Gives the number of elements.
  template <class ReadElement>
  bool parse_elements(std::size_t& count, ReadElement element) {
    ++p_;
    count = 0;
    skip_ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_ws();
      // The element gets its position before the count goes up, so the first one is 0.
      if (!element(count)) return false;
      ++count;
      skip_ws();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return true;
      }
      return fail("expected `,` or `]`");
    }
  }

  bool parse_entree_array() {
    std::size_t count = 0;
    const bool ok = parse_elements(count, [this](std::size_t i) {
      // Stops at a thirteenth element without reading it.
      if (i >= kEntreeMembers) return fail("trailing characters, expected struct Entree with 12 elements");
      return read_entree_member(static_cast<int>(i));
    });
    if (!ok) return false;
    // The array form has no optional places: an entry without priority or trace must still give ""
    // and [] there.
    if (count < kEntreeMembers) return fail_length(count, "struct Entree with 12 elements");
    return true;
  }

  bool fail_length(std::size_t count, std::string_view expected) {
    std::string text = "invalid length ";
    append_json_unsigned(text, count);
    text += ", expected ";
    text += expected;
    return fail(text);
  }

  bool deserialize_trace() {
    if (p_ == end_ || *p_ != '[') return fail("invalid type, expected a sequence");
    std::size_t count = 0;
    const bool ok = parse_elements(count, [this](std::size_t i) {
      // Steps left from an earlier line are overwritten in place, which lets their strings keep
      // their storage; the vector grows only when this line has more steps.
      if (i == out_.trace.size()) out_.trace.emplace_back();
      return parse_etape(out_.trace[i]);
    });
    if (!ok) return false;
    // Cuts off what remains of a longer trace: after a line with 5 steps, one with 2 shrinks the
    // vector to 2.
    out_.trace.resize(count);
    return true;
  }

  bool read_etape_member(Etape& step, int index) {
    switch (index) {
      case kStepOrgan:
        return parse_text(step.organ);
      case kStepEvidence:
        return parse_text(step.evidence);
      case kStepKey:
        return parse_text(step.key);
      case kStepValue:
        return parse_text(step.value);
      case kStepNode: {
        // A null node reads as an absent one, which the writer leaves out altogether.
        if (at_null()) {
          p_ += 4;
          step.node.reset();
          canonical = false;
          return true;
        }
        std::uint64_t node = 0;
        // Read into 64 bits and limited to the 32-bit range, so the cast below loses nothing.
        if (!parse_unsigned(node, UINT32_MAX, "u32")) return false;
        step.node = static_cast<std::uint32_t>(node);
        return true;
      }
    }
    return false;
  }

  bool parse_etape(Etape& step) {
    if (p_ == end_) return fail("EOF while parsing a value");
    if (*p_ == '[') {
      canonical = false;
      std::size_t count = 0;
      const bool ok = parse_elements(count, [&](std::size_t i) {
        if (i >= kEtapeMembers) return fail("trailing characters, expected struct Etape with 5 elements");
        return read_etape_member(step, static_cast<int>(i));
      });
      if (!ok) return false;
      // Here the node needs its place too, as a number or as null.
      if (count < kEtapeMembers) return fail_length(count, "struct Etape with 5 elements");
      return true;
    }
    if (*p_ != '{') return fail("invalid type, expected struct Etape");
    std::uint32_t seen = 0;
    if (!parse_members(kEtapeNames, kEtapeMembers, seen, [&](int index) { return read_etape_member(step, index); }))
      return false;
    for (int i = 0; i < kStepNode; ++i)
      if (!(seen & (1u << i))) return fail_member("missing field", kEtapeNames[i]);
    // The step may be a reused one, whose old node would otherwise pass for this line's.
    if (!(seen & (1u << kStepNode))) step.node.reset();
    return true;
  }
};

}  // namespace

// The entry is filled as the line is parsed, so after a failure it may mix new members with old
// ones and should not be used.
bool EntreeReader::read(std::string_view line) {
  Parser parser(line, entry_, scratch_);
  const bool ok = parser.parse_line();
  // A line that fails to parse is reported as not canonical, whatever the flag said when parsing
  // stopped.
  canonical_ = ok && parser.canonical;
  // The error is replaced on failure only, so it says nothing about a read that succeeded.
  if (!ok) error_ = std::move(parser.error);
  return ok;
}

// Uses a fresh reader for one line, at the cost of new buffers, and does not tell the caller
// whether the line was canonical.
std::expected<Entree, std::string> deserialize_entree(std::string_view line) {
  EntreeReader reader;
  if (!reader.read(line)) return std::unexpected(reader.error());
  return reader.take_entry();
}

}  // namespace quorv::journal
