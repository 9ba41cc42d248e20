/*
 * Reads, writes and checks the text record of a password-derived key. Checking goes through
 * parsing: the record is split at the dollar signs, its fields are validated, and the password is
 * derived again with the record's own salt and count. A record or derivation that fails ends as no
 * match, not as an error.
 */
#include "state/verrou_record.hpp"

#include <charconv>

#include "sys/pbkdf2.hpp"

namespace quorv::state {
namespace {

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t byte = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    // A bad second digit stops the parse early without an error: 0g reads as 0 with one character
    // left, so the end is checked too.
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    bytes.push_back(byte);
  }
  return bytes;
}

std::optional<std::uint32_t> iteration_count(std::string_view text) {
  // from_chars does not accept a plus sign, so one is removed; the digit check then refuses ++1000
  // and a lone plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1000 || value > 10'000'000) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::vector<std::string_view> split_fields(std::string_view record) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t dollar = record.find('$', start);
    // With no dollar left, the count is npos minus start, which substr cuts to the end of the
    // text; an empty text still gives one empty field.
    fields.push_back(record.substr(start, dollar - start));
    if (dollar == std::string_view::npos) return fields;
    start = dollar + 1;
  }
}

}  // namespace

bool password_length_ok(std::string_view password) {
  std::size_t characters = 0;
  // UTF-8 continuation bytes have the top bits 10 and are skipped: é is C3 A9 and counts once.
  for (const char c : password)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  return characters >= 8 && characters <= 128;
}

std::optional<VerrouRecordFields> parse_verrou_record(std::string_view record) {
  const auto fields = split_fields(record);
  if (fields.size() != 4 || fields[0] != kVerrouScheme) return std::nullopt;
  const auto iterations = iteration_count(fields[1]);
  auto salt = from_hex(fields[2]);
  const auto key = from_hex(fields[3]);
  // The key must be exactly 32 bytes before it is copied into the fixed-size digest below.
  if (!iterations || !salt || salt->size() < 8 || !key || key->size() != 32) return std::nullopt;
  VerrouRecordFields parsed{*iterations, std::move(*salt), {}};
  std::copy(key->begin(), key->end(), parsed.key.begin());
  return parsed;
}

std::string verrou_record_text(std::uint32_t iterations, std::span<const std::uint8_t> salt,
                               const sys::Sha256Digest& key) {
  return std::string(kVerrouScheme) + "$" + std::to_string(iterations) + "$" + sys::to_hex(salt) + "$" +
         sys::to_hex(key);
}

bool password_matches(std::string_view password, std::string_view record) {
  const auto fields = parse_verrou_record(record);
  if (!fields) return false;
  const auto derived = sys::pbkdf2_sha256(password, fields->salt, fields->iterations);
  if (!derived) return false;
  std::uint8_t difference = 0;
  // Differences are gathered over the whole key with no early exit, so the loop's length does not
  // tell where the first wrong byte is.
  for (std::size_t i = 0; i < derived->size(); ++i) difference |= (*derived)[i] ^ fields->key[i];
  return difference == 0;
}

}  // namespace quorv::state
