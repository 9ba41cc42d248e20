/*
 * Hashes the domain text, then the identity; 14 prefix characters and 16 hex digits make the
 * 30-character path.
 */
#include "canal/pipe_name.hpp"

#include <span>

#include "sys/sha256.hpp"

namespace quorv::canal {

std::string pipe_name_for(std::string_view machine_id) {
  sys::Sha256 hash;
  hash.update(kPipeNameDomain);
  hash.update(machine_id);
  const sys::Sha256Digest digest = hash.finish();
  return std::string(kPipePathPrefix) + sys::to_hex(std::span(digest).first(8));
}

}  // namespace quorv::canal
