/*
 * Goes through the text line by line and keeps one piece of state, the language opened last. Key
 * lines go to that language until another one opens, and those before the first are dropped.
 * Values are decoded as JSON strings, so escapes are handled there, while keys are taken as
 * written. Trimming works on Unicode white space, decoded from the UTF-8 bytes at either end of a
 * line.
 */
#include "textes/catalogue_parser.hpp"

#include <nlohmann/json.hpp>
#include <optional>

namespace quorv::textes {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length in bytes of the white-space character at the start of text, or 0. The text is
// valid UTF-8 (the whole catalogue is checked before parsing).
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte gives the length and its low bits start the code: E3 80 80 is three bytes, 3
  // shifted twice by six bits, so U+3000, a white space of length 3.
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length > text.size()) return 0;
  char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
  return is_white_space(code) ? length : 0;
}

// Length in bytes of the white-space character at the end of text, or 0.
std::size_t trailing_space(std::string_view text) {
  std::size_t start = text.size();
  // Steps back over continuation bytes, four bytes at most, to where the last character starts:
  // for C2 A0 it passes A0, stops at C2 and gives 2.
  while (start > 0 && text.size() - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  if (start == text.size()) return 0;
  const std::string_view last = text.substr(start);
  return leading_space(last) == last.size() ? last.size() : 0;
}

std::string_view trim(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::string_view strip_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// The language a block's opening line names ("  en: {"), or nothing.
std::optional<std::string_view> language_of(std::string_view line) {
  // Exactly two spaces, so that a deeper line, such as a key's with four, does not open a block.
  const bool two_spaces = line.size() >= 2 && line[0] == ' ' && line[1] == ' ' && (line.size() == 2 || line[2] != ' ');
  if (!two_spaces) return std::nullopt;
  std::string_view rest = trim(line);
  if (rest.empty() || rest.back() != '{') return std::nullopt;
  // From the end inwards, "en: {" becomes "en:" and then "en". Stripping accepts none or several,
  // so "en {" and "en: {{" name the language too.
  rest = trim(strip_trailing(trim(strip_trailing(rest, '{')), ':'));
  if (rest.size() != 2) return std::nullopt;
  for (char c : rest) {
    if (c < 'a' || c > 'z') return std::nullopt;
  }
  return rest;
}

struct KeyLine {
  // A view into the parsed text, to be copied before that text goes away.
  std::string_view key;
  std::string text;
};

std::optional<KeyLine> key_line(std::string_view trimmed) {
  if (trimmed.empty() || trimmed[0] != '"') return std::nullopt;
  // The first quote ends the key even after a backslash; what follows must then start with a
  // colon, or the line is dropped.
  const std::size_t close = trimmed.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view key = trimmed.substr(1, close - 1);
  std::string_view rest = trimmed.substr(close + 1);
  while (std::size_t n = leading_space(rest)) rest.remove_prefix(n);
  if (rest.empty() || rest[0] != ':') return std::nullopt;
  const std::string_view source = strip_trailing(trim(rest.substr(1)), ',');
  // The parse must use up the whole source, so "A" "B" or a note after the value fails. A failure
  // gives a discarded value, which is not a string, instead of an exception.
  nlohmann::json value = nlohmann::json::parse(source, nullptr, /*allow_exceptions=*/false);
  if (!value.is_string()) return std::nullopt;
  return KeyLine{key, value.get<std::string>()};
}

}  // namespace

TextCatalogue parse_catalogue_text(std::string_view text) {
  TextCatalogue catalogue;
  std::optional<std::string> language;
  TextCatalogue::Texts* texts = nullptr;  // the language's map, made on its first pair
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    line = strip_trailing(line, '\r');

    if (const auto opened = language_of(line)) {
      language = std::string(*opened);
      texts = nullptr;
      continue;
    }
    if (!language) continue;
    auto pair = key_line(trim(line));
    if (!pair) continue;
    // A code opened before finds its map again, so a second block adds to the first. The pointer
    // stays good while other languages are added, as std::map does not move its entries.
    if (texts == nullptr) texts = &catalogue.languages[*language];
    (*texts)[std::string(pair->key)] = std::move(pair->text);
  }
  return catalogue;
}

}  // namespace quorv::textes
