#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorv::sys {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 from the system (BCrypt on Windows; libcrypto in the host build).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view text) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  Sha256Digest finish();

 private:
  void* state_;
};

Sha256Digest sha256(std::string_view bytes);

// Lower-case hexadecimal text, two digits a byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace quorv::sys
