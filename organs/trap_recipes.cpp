#include "organs/trap_recipes.hpp"

#include <algorithm>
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

// Whether `bytes` are `head` then SHA-256(b), SHA-256 of that, ... for some
// unknown b, cut anywhere; at least one link is checked.
bool chains_after(std::string_view head, std::string_view bytes) {
  if (!bytes.starts_with(head)) return false;
  const std::string_view chain = bytes.substr(head.size());
  if (chain.size() <= 32) return false;
  for (std::size_t at = 32; at < chain.size(); at += 32) {
    const Digest next = sys::sha256(chain.substr(at - 32, 32));
    const std::size_t length = std::min<std::size_t>(32, chain.size() - at);
    if (chain.substr(at, length) != as_text(next).substr(0, length)) return false;
  }
  return true;
}

// Whether `size` is `base` plus `step` times one byte's value.
bool recipe_length(std::size_t size, std::size_t base, std::size_t step) {
  return size >= base && (size - base) % step == 0 && (size - base) / step <= 255;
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

bool is_canary_of_any_key(std::string_view bytes) {
  return recipe_length(bytes.size(), 2048, 32) && chains_after(kCanaryHeader, bytes);
}

bool is_decoy_of_any_key(std::uint8_t kind, std::string_view bytes) {
  return recipe_length(bytes.size(), 1024, 12) && chains_after(kDecoySignatures[kind & 3], bytes);
}

}  // namespace quorv::organs
