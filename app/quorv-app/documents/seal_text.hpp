#pragma once
// The outcome of a journal chain check in the reader's language, and the
// fingerprint that documents carry.
#include <string>
#include <string_view>

#include "journal/chain_check.hpp"

namespace quorv::documents {

std::string chain_status_text(const journal::SealCheck& check, std::string_view langue);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace quorv::documents
