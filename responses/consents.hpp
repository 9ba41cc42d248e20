#pragma once
// The consent store: the programs the user allowed, kept as one compact JSON
// text in the settings record.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "responses/grant.hpp"

namespace quorv::responses {

// {"grants":[{"identity":{"Signed":{"publisher":..,"program":..}},"scope":"FileWriteBurst","label":..},...]}
std::expected<std::string, std::string> write_consents(const std::vector<Grant>& grants);

// Objects with their members in any order (unknown ones skipped) or as arrays
// of their values in writing order; any fault rejects the whole text.
std::expected<std::vector<Grant>, std::string> read_consents(std::string_view text);

}  // namespace quorv::responses
