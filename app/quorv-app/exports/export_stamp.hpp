#pragma once
#include <cstdint>
#include <string>

namespace quorv::exports {

// The 14 digits YYYYMMDDhhmmss of the UTC time `ms` (milliseconds since 1970)
// that end an export's file or folder name.
std::string export_stamp(std::uint64_t ms);

}  // namespace quorv::exports
