#pragma once
// Decoys: hidden files that look like stores of secrets (a wallet, a password
// database, a browser's saved logins, a private key), beside the canaries.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "state/seal.hpp"

namespace quorv::organs {

struct Leurre {
  std::filesystem::path path;
  std::uint8_t kind = 0;  // 0 wallet, 1 password vault, 2 browser logins, 3 private key
};

// One decoy per folder, of kind position & 3; returns those in place. Any
// existing entry in a decoy's place, of whatever kind, keeps that folder
// without a decoy: a user's own file is never written over. A linked name
// (see is_linked_name) there is added to `linked`.
std::vector<Leurre> write_leurres(const state::InstallKey& install_key,
                                  const std::vector<std::filesystem::path>& folders,
                                  std::vector<std::filesystem::path>* linked = nullptr);

// Whether these bytes are a decoy of `kind` this installation may have
// written (variants 0 to 15).
bool is_our_decoy(const state::InstallKey& install_key, std::uint8_t kind, std::string_view bytes);

}  // namespace quorv::organs
