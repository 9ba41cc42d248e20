#pragma once
// How deep a JSON text nests, found before any parser builds it: files in a
// user's reach are refused past the limit, so a hostile nesting never reaches
// code that recurses over a document (copies, comparisons, dumps).
#include <string_view>

namespace quorv::sys {

inline constexpr int kJsonNestingLimit = 128;

// True when no array or object lies deeper than `limit` levels; brackets inside
// strings do not count. Malformed text is left for the parser to refuse.
[[nodiscard]] bool json_nesting_within(std::string_view text, int limit = kJsonNestingLimit);

}  // namespace quorv::sys
