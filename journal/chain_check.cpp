#include "journal/chain_check.hpp"

#include "journal/entree_format.hpp"
#include "journal/entree_reader.hpp"
#include "journal/text_lines.hpp"

namespace quorv::journal {

SealCheck verify_chain(std::string_view text) {
  EntreeReader reader;
  std::string head;
  std::string canonical;
  std::uint64_t entries = 0;
  std::uint64_t line_number = 0;
  LineSplitter lines(text);
  std::string_view line;
  while (lines.next(line)) {
    ++line_number;
    // A blank line never reads as an entry, so the reader passes over it too.
    if (!reader.read(line)) continue;
    ++entries;
    if (entries > 1 && reader.entry().prev != head) return SealBroken{line_number, entries};
    if (reader.canonical()) {
      head = canonical_text_hash(line);
    } else {
      canonical.clear();
      append_entree(canonical, reader.entry());
      head = canonical_text_hash(canonical);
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
