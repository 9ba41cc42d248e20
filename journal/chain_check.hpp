#pragma once
// Whether the lines of a journal text are the ones the writer chained.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sys/sha256.hpp"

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

// The same check over a text given in pieces, so that a long journal is
// checked without being held whole. Each piece but the last ends just after a
// line feed; the verdict is the one `verify_chain` gives for the pieces
// joined.
class ChainWalk {
 public:
  // Checks the next piece, on several threads when it is large. Nothing more
  // is checked once the seal is broken.
  void add(std::string_view piece);
  // The same with the piece cut at line boundaries into at most `slices` parts.
  void add_in_slices(std::string_view piece, std::size_t slices);

  [[nodiscard]] bool broken() const { return broken_.has_value(); }
  [[nodiscard]] SealCheck verdict() const;

 private:
  std::uint64_t lines_ = 0;
  std::uint64_t entries_ = 0;
  std::optional<sys::Sha256Digest> head_;  // hash of the last readable entry
  std::optional<SealBroken> broken_;
};

// "sceau intact sur {} entree(s)", "sceau rompu a la ligne {}, sur {} entree(s)
// lues" or "journal vide".
std::string seal_check_text(const SealCheck &check);

}  // namespace quorv::journal
