/*
 * Shortens a finished digest for both platforms' file readers.
 */
#include "responses/file_digest.hpp"

#include <span>

namespace quorv::responses {

std::string short_digest(const sys::Sha256Digest& digest) { return sys::to_hex(std::span(digest).first(8)); }

}  // namespace quorv::responses
