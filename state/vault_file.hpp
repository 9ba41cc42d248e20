#pragma once
// Layout of baseline.bin: a 4-byte little-endian header length, the plain
// header JSON, then the data-protection blob. Inside the blob: the install
// key, the seal and the settings record JSON.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "state/seal.hpp"

namespace quorv::state {

// The plain header, written exactly as VAULT_HEADER_JSON.
struct Header {
  std::uint16_t version = 1;
};

inline constexpr std::string_view VAULT_HEADER_JSON = R"({"version":1})";

// `version` required (unsigned 16-bit), unknown members skipped, trailing white space allowed.
std::optional<Header> parse_header(std::string_view json);

// The optional entropy given to the data protection, the same for protecting
// and unprotecting; changing it makes every existing vault unreadable.
inline constexpr std::string_view VAULT_ENTROPY_LABEL = "quorvane/baseline/v01";
static_assert(VAULT_ENTROPY_LABEL.size() == 21);

std::string build_vault_file(std::string_view blob);

// The blob of a vault file whose length field and header are valid.
std::expected<std::string_view, std::string> vault_blob(std::string_view file);

std::string build_sealed_content(const InstallKey& install_key, std::string_view record_json);

struct SealedContent {
  InstallKey install_key{};
  Seal seal{};
  std::string_view record_json;  // points into the plaintext
};

// None when the plaintext is shorter than the key and the seal.
std::optional<SealedContent> split_sealed_content(std::string_view plaintext);

}  // namespace quorv::state
