#pragma once
// The update manifest's records, as the decoded payload holds them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::update {

struct Installeur {
  std::string url;
  std::string sha256;
  std::uint64_t octets = 0;
  friend bool operator==(const Installeur&, const Installeur&) = default;
};

struct Manifeste {
  std::uint32_t v = 0;
  std::string produit;
  std::string version;
  std::string min_supportee;
  std::uint64_t emis_ms = 0;
  Installeur installeur;
  std::string notes;
  friend bool operator==(const Manifeste&, const Manifeste&) = default;
};

// Reads the payload JSON: an object (members in any order, unknown ones
// skipped, none twice, required ones present) or an array of the values in
// declaration order; only white space after it. None when it is not a manifest.
std::optional<Manifeste> parse_manifest(std::string_view json);

}  // namespace quorv::update
