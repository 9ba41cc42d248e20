#pragma once
// The canonical text of an entry: the bytes of its journal line and of its hash.
#include <string>
#include <string_view>

#include "journal/entree.hpp"

namespace quorv::journal {

// Compact JSON, members in fixed order; `priority` only when not empty, `trace`
// only when not empty, `prev` always. No line feed.
std::string serialize_entree(const Entree& entry);
void append_entree(std::string& out, const Entree& entry);

// The first 16 bytes of the SHA-256 of the entry's canonical text, as 32
// lower-case hexadecimal digits.
std::string entree_hash(const Entree& entry);

// The same hash from a canonical text already at hand.
std::string canonical_text_hash(std::string_view canonical_text);

}  // namespace quorv::journal
