#include "organs/trap_recipes.hpp"

#include <array>

#include "sys/sha256.hpp"

namespace quorv::organs {
namespace {

using Digest = sys::Sha256Digest;

void append_u64_le(std::string& out, std::uint64_t value) {
  for (int byte = 0; byte < 8; ++byte) out.push_back(static_cast<char>((value >> (8 * byte)) & 0xFF));
}

// install key, label, a zero byte, then the positions as little-endian u64.
Digest keyed_digest(const state::InstallKey& key, std::string_view label,
                    std::initializer_list<std::uint64_t> numbers) {
  std::string message(reinterpret_cast<const char*>(key.data()), key.size());
  message += label;
  message.push_back('\0');
  for (const std::uint64_t n : numbers) append_u64_le(message, n);
  return sys::sha256(message);
}

std::string_view as_text(const Digest& digest) { return {reinterpret_cast<const char*>(digest.data()), digest.size()}; }

// `head`, then SHA-256(seed), SHA-256 of that, ... cut to `length` bytes.
std::string chained(std::string_view head, const Digest& seed, std::size_t length) {
  std::string out(head);
  Digest block = seed;
  while (out.size() < length) {
    block = sys::sha256(as_text(block));
    out += as_text(block);
  }
  out.resize(length);
  return out;
}

constexpr std::array<std::string_view, 4> kCanaryExtensions = {"xlsx", "docx", "pdf", "jpg"};
constexpr std::string_view kCanaryHeader("\x50\x4B\x03\x04\x14\x00\x06\x00\x08\x00", 10);

constexpr std::array<std::string_view, 4> kDecoySignatures = {
    std::string_view("\x00\x00\x00\x00\x62\x31\x05\x00", 8),
    std::string_view("\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5", 8),
    std::string_view("SQLite format 3\0", 16),
    std::string_view("-----BEGIN OPENSSH PRIVATE KEY-----\n"),
};
static_assert(kDecoySignatures[3].size() == 36);

}  // namespace

std::string canary_name(const state::InstallKey& key, std::uint64_t folder, std::uint64_t index) {
  const Digest n = keyed_digest(key, kCanaryNamingLabel, {folder, index});
  const std::string_view prefix = (folder + index) % 2 == 0 ? "0" : "z";
  return std::string(prefix) + sys::to_hex(std::span(n.data(), 6)) + "." + std::string(kCanaryExtensions[n[7] & 3]);
}

std::string canary_content(const state::InstallKey& key, std::uint64_t folder, std::uint64_t index) {
  const Digest seed = keyed_digest(key, kCanaryContentLabel, {folder, index});
  return chained(kCanaryHeader, seed, 2048 + 32 * std::size_t{seed[0]});
}

std::string decoy_name(const state::InstallKey& key, std::uint64_t n) {
  switch (n & 3) {
    case 0:
      return "wallet.dat";
    case 1:
      return sys::to_hex(std::span(keyed_digest(key, kDecoyNamingLabel, {n}).data(), 5)) + ".kdbx";
    case 2:
      return "Login Data";
    default:
      return "id_rsa";
  }
}

std::string leurre_content(std::uint8_t kind, const state::InstallKey& key, std::uint64_t v) {
  const Digest seed = keyed_digest(key, kDecoyContentLabel, {v});
  return chained(kDecoySignatures[kind & 3], seed, 1024 + 12 * std::size_t{seed[0]});
}

}  // namespace quorv::organs
