#include "journal/chain_check.hpp"

#include "journal/canonical_line.hpp"
#include "journal/entree_format.hpp"
#include "journal/entree_reader.hpp"
#include "journal/text_lines.hpp"
#include "sys/sha256.hpp"

namespace quorv::journal {

namespace {

// Whether `prev` is the entry hash of the entry whose canonical text has this
// digest: its first 16 bytes in lower-case hexadecimal.
bool links_to(std::string_view prev, const sys::Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (prev.size() != 32) return false;
  for (std::size_t i = 0; i < 16; ++i)
    if (prev[2 * i] != kHex[digest[i] >> 4] || prev[2 * i + 1] != kHex[digest[i] & 0x0F]) return false;
  return true;
}

}  // namespace

SealCheck verify_chain(std::string_view text) {
  EntreeReader reader;
  sys::Sha256Digest head{};
  std::string canonical;
  std::uint64_t entries = 0;
  std::uint64_t line_number = 0;
  LineSplitter lines(text);
  std::string_view line;
  while (lines.next(line)) {
    ++line_number;
    // Lines as the writer wrote them are recognised without being read into an entry.
    if (const std::optional<std::string_view> prev = canonical_line_prev(line)) {
      ++entries;
      if (entries > 1 && !links_to(*prev, head)) return SealBroken{line_number, entries};
      head = sys::sha256(line);
      continue;
    }
    // A blank line never reads as an entry, so the reader passes over it too.
    if (!reader.read(line)) continue;
    ++entries;
    if (entries > 1 && !links_to(reader.entry().prev, head)) return SealBroken{line_number, entries};
    if (reader.canonical()) {
      head = sys::sha256(line);
    } else {
      canonical.clear();
      append_entree(canonical, reader.entry());
      head = sys::sha256(canonical);
    }
  }
  if (entries == 0) return SealEmpty{};
  return SealIntact{entries};
}

std::string seal_check_text(const SealCheck& check) {
  if (const auto* intact = std::get_if<SealIntact>(&check))
    return "sceau intact sur " + std::to_string(intact->entries) + " entree(s)";
  if (const auto* broken = std::get_if<SealBroken>(&check))
    return "sceau rompu a la ligne " + std::to_string(broken->line) + ", sur " + std::to_string(broken->entries) +
           " entree(s) lues";
  return "journal vide";
}

}  // namespace quorv::journal
