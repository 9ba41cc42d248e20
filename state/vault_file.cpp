#include "state/vault_file.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "state/strict_json.hpp"

namespace quorv::state {

std::optional<Header> parse_header(std::string_view json) {
  const auto object = parse_strict_object(json);
  if (!object) return std::nullopt;
  const auto version = object->find("version");
  if (version == object->end()) return std::nullopt;
  const auto number = as_u64(*version);
  if (!number || *number > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  return Header{static_cast<std::uint16_t>(*number)};
}

std::string build_vault_file(std::string_view blob) {
  const auto n = static_cast<std::uint32_t>(VAULT_HEADER_JSON.size());
  std::string file;
  file.reserve(4 + n + blob.size());
  for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<char>((n >> shift) & 0xff));
  file.append(VAULT_HEADER_JSON);
  file.append(blob);
  return file;
}

std::expected<std::string_view, std::string> vault_blob(std::string_view file) {
  if (file.size() < 4) return std::unexpected(std::string("coffre tronque"));
  std::uint64_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint64_t>(static_cast<unsigned char>(file[i])) << (8 * i);
  if (4 + n > file.size()) return std::unexpected(std::string("coffre tronque"));
  const auto header = parse_header(file.substr(4, n));
  if (!header || header->version != 1) return std::unexpected(std::string("en-tete du coffre invalide"));
  return file.substr(4 + n);
}

std::string build_sealed_content(const InstallKey& install_key, std::string_view record_json) {
  const Seal seal = compute_seal(install_key, record_json);
  std::string content;
  content.reserve(install_key.size() + seal.size() + record_json.size());
  content.append(reinterpret_cast<const char*>(install_key.data()), install_key.size());
  content.append(reinterpret_cast<const char*>(seal.data()), seal.size());
  content.append(record_json);
  return content;
}

std::optional<SealedContent> split_sealed_content(std::string_view plaintext) {
  SealedContent parts;
  if (plaintext.size() < parts.install_key.size() + parts.seal.size()) return std::nullopt;
  std::copy_n(plaintext.data(), parts.install_key.size(), reinterpret_cast<char*>(parts.install_key.data()));
  plaintext.remove_prefix(parts.install_key.size());
  std::copy_n(plaintext.data(), parts.seal.size(), reinterpret_cast<char*>(parts.seal.data()));
  plaintext.remove_prefix(parts.seal.size());
  parts.record_json = plaintext;
  return parts;
}

}  // namespace quorv::state
