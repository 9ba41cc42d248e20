#pragma once
// The trap files planted in the console user's folders: canaries (documents
// no program should touch) and decoys (files a thief looks for).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/seal.hpp"

namespace quorv::organs {

struct Canari {
  std::filesystem::path path;
  std::string content;  // the exact bytes written, kept for the check
  std::uint64_t size = 0;
};

struct Leurre {
  std::filesystem::path path;
  std::uint8_t kind = 0;  // 0 wallet, 1 password vault, 2 browser logins, 3 private key
};

// Plants this run's canaries; returns those in place. (Stand-in until the
// canary files land: plants nothing.)
std::vector<Canari> plant_canaris(const state::InstallKey& install_key);

// Writes this run's decoys into the folders; returns those in place.
// (Stand-in until the decoys land: writes nothing.)
std::vector<Leurre> write_leurres(const state::InstallKey& install_key,
                                  const std::vector<std::filesystem::path>& folders);

// The bytes of decoy `kind` of this installation, variant `v`. (Stand-in until
// the decoys land: none, so no file is ever taken for one of our decoys.)
std::optional<std::string> leurre_content(std::uint8_t kind, const state::InstallKey& install_key, std::uint64_t v);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// "pieges.txt" in the data folder: the digest, a tab and the path of each trap
// file that can be read now, one per line. Errors are ignored.
void write_pieges_list(const std::vector<std::filesystem::path>& trap_paths);

// The lines "pieges.txt" holds for these files, read now.
std::string pieges_list_text(const std::vector<std::filesystem::path>& trap_paths);

}  // namespace quorv::organs
