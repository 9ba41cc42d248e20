#pragma once
// Whether the lines of a journal text are the ones the writer chained.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quorv::journal {

struct SealIntact {
  std::uint64_t entries = 0;
  friend bool operator==(const SealIntact &, const SealIntact &) = default;
};
struct SealBroken {
  std::uint64_t line = 0;     // 1-based: the first entry that does not link, or the first line that is not UTF-8
  std::uint64_t entries = 0;  // readable entries up to it, and it too when it is one
  friend bool operator==(const SealBroken &, const SealBroken &) = default;
};
struct SealEmpty {
  friend bool operator==(const SealEmpty &, const SealEmpty &) = default;
};
using SealCheck = std::variant<SealIntact, SealBroken, SealEmpty>;

// Walks the lines; lines that are blank or do not read are passed over, and
// each readable entry after the first must carry in `prev` the hash of the
// readable entry before it. The first entry's `prev` is not examined, so an
// extract from the middle of a journal can be intact. The writer writes only
// UTF-8 (and completes a character that a crash cut in half), so a line that
// is not UTF-8 was changed after it was sealed: the seal breaks there.
// A large text is checked in slices on several threads, with the same verdict.
SealCheck verify_chain(std::string_view text);

// The same check with the text cut at line boundaries into at most `slices`
// parts, each walked on its own thread and joined in order.
SealCheck verify_chain_in_slices(std::string_view text, std::size_t slices);

// "sceau intact sur {} entree(s)", "sceau rompu a la ligne {}, sur {} entree(s)
// lues" or "journal vide".
std::string seal_check_text(const SealCheck &check);

}  // namespace quorv::journal
