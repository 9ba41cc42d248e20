/*
 * Cuts single fields out of an event's XML text by substring search, and turns such text into key
 * and value pairs or numbers. The views used inside point into the caller's text, but the results
 * are copies that outlive it.
 */
#include "organs/event_xml.hpp"

#include <charconv>
#include <limits>

namespace quorv::organs {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Takes off all quotes at either end, paired or not.
std::string_view trim_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

std::optional<std::string> data_in_quotes(std::string_view xml, std::string_view name, char quote) {
  // The closing quote and bracket are part of the pattern, so the whole name must match: "Service"
  // does not find "ServiceName".
  const std::string pattern = std::string("<Data Name=") + quote + std::string(name) + quote + ">";
  const std::size_t found = xml.find(pattern);
  if (found == std::string_view::npos) return std::nullopt;
  const std::size_t start = found + pattern.size();
  const std::size_t end = xml.find("</Data>", start);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view value = trim(xml.substr(start, end - start));
  // Blank is reported as absent, which lets xml_data_value go on to the other kind of quote.
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> xml_element_text(std::string_view xml, std::string_view name) {
  const std::size_t open = xml.find("<" + std::string(name));
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t tag_end = xml.find('>', open);
  if (tag_end == std::string_view::npos) return std::nullopt;
  const std::size_t start = tag_end + 1;
  // Searched from the end of the opening tag, so a closing tag further up cannot match.
  const std::size_t close = xml.find("</" + std::string(name) + ">", start);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(trim(xml.substr(start, close - start)));
}

std::optional<std::string> xml_data_value(std::string_view xml, std::string_view name) {
  if (auto value = data_in_quotes(xml, name, '\'')) return value;
  return data_in_quotes(xml, name, '"');
}

std::pair<std::string, std::string> split_key_value(std::string_view text) {
  // Only the first "=" splits: "a=b=c" gives "a" and "b=c".
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {std::string(), std::string(trim(text))};
  return {std::string(trim(text.substr(0, equals))), std::string(trim_quotes(trim(text.substr(equals + 1))))};
}

std::optional<std::uint64_t> parse_event_number(std::string_view text) {
  // std::from_chars accepts no plus sign, so a single one is removed first; in "++1" the second
  // then fails the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse stops at the first character that is no digit. For "12a" it reads 12 and ends early,
  // and the comparison with the text's end refuses it; a value past 64 bits sets the error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_event_id(std::string_view text) {
  const std::optional<std::uint64_t> value = parse_event_number(text);
  // Checked before the cast, which would turn 4294967296 into 0.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace quorv::organs
