#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

namespace quorv::sys {

// The product's folders under ProgramData: full access for the system account
// and Administrators, read for Users, nothing inherited from the parent (where
// standard users may create files).
inline constexpr std::wstring_view kProtectedFolderSddl = L"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GR;;;BU)";

// ProgramData\Quorvane, from the known-folder call; none when it has no path.
std::expected<std::filesystem::path, std::uint32_t> product_dir();

// Creates `folder` under `base` (and the folders between them), refusing any
// that is a reparse point, and gives each the protected access list. Failing
// to set the access list (a caller without the right) is not an error when the
// folder exists. The error is a system error code.
std::expected<void, std::uint32_t> ensure_protected_folder(const std::filesystem::path& base,
                                                            const std::filesystem::path& relative);

}  // namespace quorv::sys
