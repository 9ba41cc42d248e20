#pragma once
// The URL-safe base64 alphabet of the signed update manifest.
#include <optional>
#include <string>
#include <string_view>

namespace quorv::update {

// Decodes up to the first "=" (padding is optional and whatever follows it is
// ignored); leftover bits under a byte are dropped unchecked. None when a
// character outside A-Z a-z 0-9 "-" "_" comes before that.
std::optional<std::string> decode_base64url(std::string_view text);

}  // namespace quorv::update
