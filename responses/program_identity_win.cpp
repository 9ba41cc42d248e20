/*
 * Identifies a program by its accepted signer and given name, or else by its path and file digest.
 */
#include "responses/file_digest.hpp"
#include "responses/identity.hpp"
#include "responses/signing.hpp"

namespace quorv::responses {

Identity program_identity(std::string_view path, std::string_view name) {
  if (auto publisher = authenticode_signer(path)) return Signed{std::move(*publisher), std::string(name)};
  return Unsigned{std::string(path), file_digest(path)};
}

}  // namespace quorv::responses
