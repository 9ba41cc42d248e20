/*
 * Hashes the install key, the label and the lower-cased name in that order, and keeps half of the
 * digest as the program's pseudonym. Looking a program up repeats the hash and searches the map
 * for the result, so a change to the order, the label or the lowering would leave stored entries
 * unmatched.
 */
#include "state/pseudonym.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "sys/sha256.hpp"
#include "sys/unicode_lower.hpp"

namespace quorv::state {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII names are lowered chunk by chunk straight into the hash.
void update_ascii_lower(sys::Sha256& hash, std::string_view name) {
  std::array<char, 64> chunk;
  while (!name.empty()) {
    // A 74-byte name is hashed as 64 and then 10 bytes; splitting the input does not change the
    // digest.
    const std::size_t n = std::min(name.size(), chunk.size());
    for (std::size_t i = 0; i < n; ++i) {
      const char c = name[i];
      chunk[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    hash.update(std::string_view(chunk.data(), n));
    name.remove_prefix(n);
  }
}

}  // namespace

std::string program_pseudonym(const InstallKey& install_key, std::string_view name) {
  sys::Sha256 hash;
  hash.update(install_key);
  hash.update(PSEUDONYM_LABEL);
  // For ASCII the simple lowering equals the Unicode one, so both branches serve the same
  // definition of a pseudonym.
  if (is_ascii(name))
    update_ascii_lower(hash, name);
  else
    hash.update(sys::unicode_lower(name));
  const sys::Sha256Digest digest = hash.finish();
  return sys::to_hex(std::span(digest).first(16));
}

bool is_known_program(const std::map<std::string, std::uint32_t>& programs, const InstallKey& install_key,
                      std::string_view name) {
  if (programs.empty()) return false;
  return programs.contains(program_pseudonym(install_key, name));
}

}  // namespace quorv::state
