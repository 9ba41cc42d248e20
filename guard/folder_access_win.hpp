#pragma once
// Only _win.cpp files include this header.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "guard/folder_access.hpp"

namespace quorv::guard {

// The folder's owner and access list; the error is a system error code.
std::expected<FolderAccess, std::uint32_t> read_folder_access(const std::filesystem::path& folder);

// The string SID of this process's account when the process runs with the
// administrators' rights; none otherwise.
std::optional<std::string> administrator_account();

}  // namespace quorv::guard
