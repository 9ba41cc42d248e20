#pragma once
// The catalogue's bytes inside the program, packed at build time from app/ui/i18n.js.
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorv::textes {

std::span<const std::uint8_t> packed_catalogue();
std::size_t packed_catalogue_text_size();

}  // namespace quorv::textes
