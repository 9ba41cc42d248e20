/*
 * Writes bytes as hexadecimal text through a table of digits.
 */
#include "sys/sha256.hpp"

namespace quorv::sys {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High four bits first, so 0xBA gives 'b', then 'a'.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace quorv::sys
