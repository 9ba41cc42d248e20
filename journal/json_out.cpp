/*
 * Appends JSON strings, unsigned integers and floating-point numbers to the caller's string,
 * leaving what it already holds. Strings are copied in runs, broken only at bytes that need an
 * escape. Both float widths share one template, which takes the digits from to_chars and lays them
 * out again by decimal exponent, independent of the locale.
 */
#include "journal/json_out.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quorv::journal {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Escape of a byte that cannot stand as it is, or nothing.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
      out.append(code, sizeof code);
    }
  }
}

// Instantiated for each width because the shortest digits depend on it: 0.1f gives 0.1, but
// widened to double it would give 0.10000000149011612.
template <class Float>
void append_float(std::string& out, Float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Negative zero also compares equal to 0, so the sign has to come from signbit.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Scientific form gives the shortest round-trip digits as d[.ddd]e±XX.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_at = sci.find('e');
  // Shortest round-trip form needs at most 17 significant digits for a double.
  char digits[32];
  std::size_t n = 0;
  for (const char c : sci.substr(0, e_at))
    if (c != '.') digits[n++] = c;
  std::string_view exponent_text = sci.substr(e_at + 1);
  const bool negative_exponent = exponent_text.front() == '-';
  exponent_text.remove_prefix(1);  // to_chars always writes the exponent's sign
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;
  const std::string_view d(digits, n);

  if (exponent < -6 || exponent > 12) {
    out.push_back(d[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(d.substr(1));
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    // Writes the exponent without padding: to_chars gives 1e-07, this gives 1e-7.
    append_json_unsigned(out, static_cast<std::uint64_t>(std::abs(exponent)));
  } else if (exponent < 0) {
    // For 0.000123 the digits are 123 and the exponent -4, so three zeros follow the point.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(d);
  } else if (static_cast<std::size_t>(exponent) >= n - 1) {
    // For 250 the digits are 25 and the exponent 2, so one zero is added before the .0.
    out.append(d);
    out.append(static_cast<std::size_t>(exponent) - (n - 1), '0');
    out += ".0";
  } else {
    // For 12.5 the digits are 125 and the exponent 1, so two digits precede the point.
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    out.append(d.substr(0, whole));
    out.push_back('.');
    out.append(d.substr(whole));
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.substr(start, i - start));
    append_escape(out, c);
    start = i + 1;
  }
  out.append(text.substr(start));
  out.push_back('"');
}

void append_json_unsigned(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_number(std::string& out, float value) { append_float(out, value); }
void append_json_number(std::string& out, double value) { append_float(out, value); }

}  // namespace quorv::journal
