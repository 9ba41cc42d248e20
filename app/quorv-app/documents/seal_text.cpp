/*
 * Turns the result of a chain check into one sentence from the text catalogue, and hashes bytes to
 * hexadecimal text.
 */
#include "app/quorv-app/documents/seal_text.hpp"

#include <variant>

#include "sys/sha256.hpp"
#include "textes/catalogue.hpp"

namespace quorv::documents {

std::string chain_status_text(const journal::SealCheck& check, std::string_view langue) {
  if (const auto* intact = std::get_if<journal::SealIntact>(&check))
    return textes::lookup_counted(langue, "doc.chain_intact", intact->entries);
  // The sentence takes its values by position, the line first and then the entry count, so the
  // order must match the catalogue text.
  if (const auto* broken = std::get_if<journal::SealBroken>(&check))
    return textes::lookup_counted(langue, "doc.chain_broken", broken->entries,
                                  {std::to_string(broken->line), std::to_string(broken->entries)});
  // Reached when the check is neither intact nor broken.
  return textes::lookup_text(langue, "doc.chain_empty");
}

std::string sha256_hex(std::string_view bytes) { return sys::to_hex(sys::sha256(bytes)); }

}  // namespace quorv::documents
