#pragma once
// The digest that tells two versions of an unsigned program apart.
#include <string>
#include <string_view>

#include "sys/sha256.hpp"

namespace quorv::responses {

// The first 8 bytes of the file's SHA-256 as 16 lower-case hexadecimal
// digits; "?" when the file cannot be opened or read to its end. Read 64 KiB
// at a time, sharing the file with writers and deleters.
std::string file_digest(std::string_view path);

// The 16-digit form of a whole SHA-256 digest.
std::string short_digest(const sys::Sha256Digest& digest);

}  // namespace quorv::responses
