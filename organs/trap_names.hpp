#pragma once
// Name shapes of the guard's own trap files, used to find leftovers of earlier runs.
#include <optional>
#include <string_view>

namespace quorv::organs {

// 'z' or '0', twelve hexadecimal digits (either case), then ".xlsx", ".docx",
// ".pdf" or ".jpg" exactly.
bool has_canary_name_shape(std::string_view file_name);

// The decoy kind a file name stands for: 0 "wallet.dat", 1 ten hexadecimal
// digits and ".kdbx", 2 "Login Data", 3 "id_rsa".
std::optional<int> decoy_kind_of_name(std::string_view file_name);

}  // namespace quorv::organs
