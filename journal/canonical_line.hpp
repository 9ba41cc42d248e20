#pragma once
#include <optional>
#include <string_view>

namespace quorv::journal {

// When the line is byte for byte the canonical text of a readable entry (as
// the writer writes every line), its `prev` without the quotes; none for any
// other line, which the full entry reader must then judge. A quick path for
// chain checks: it copies nothing. Also none when `prev` holds an escape.
std::optional<std::string_view> canonical_line_prev(std::string_view line);

}  // namespace quorv::journal
