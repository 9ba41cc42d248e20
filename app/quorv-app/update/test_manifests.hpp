#pragma once
// Test-only: manifest JSON with one field changed at a time.
#include <cstdint>
#include <string>

namespace quorv::update::testing {

struct ManifestFields {
  std::string v = "1";
  std::string produit = "\"quorvane\"";
  std::string version = "\"1.0.6\"";
  std::string min_supportee;  // left out when empty
  std::string url = "\"https://maj.quorvane.com/dl/Quorvane-1.0.6.exe\"";
  std::string sha256 = "\"" + std::string(64, 'a') + "\"";
  std::uint64_t octets = 1234;
  std::string notes;  // left out when empty
};

inline std::string manifest_json(const ManifestFields& f) {
  std::string json = "{\"v\":" + f.v + ",\"produit\":" + f.produit + ",\"version\":" + f.version;
  if (!f.min_supportee.empty()) json += ",\"min_supportee\":" + f.min_supportee;
  json += ",\"emis_ms\":1700000000000,\"installeur\":{\"url\":" + f.url + ",\"sha256\":" + f.sha256 +
          ",\"octets\":" + std::to_string(f.octets) + "}";
  if (!f.notes.empty()) json += ",\"notes\":" + f.notes;
  return json + "}";
}

}  // namespace quorv::update::testing
