/*
 * Builds the product folder's path and creates protected folders one level at a time.
 * ensure_protected_folder() walks down from the base; each level is created or found, checked, and
 * given its access list through protect() before the next is made inside it. The checks come first
 * so that a link is refused before its access list is changed or anything is created through it.
 * The base must already exist and is left unchanged.
 */
#include "sys/protected_folder.hpp"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "sys/known_folders.hpp"

namespace quorv::sys {
namespace {

// ERROR_REPARSE_POINT_ENCOUNTERED; MinGW's winerror.h lacks it.
constexpr DWORD kReparsePointEncountered = 4395;

// Replaces the folder's access list with the one from the SDDL text, leaving owner and group
// alone. It returns nothing, so the caller does not learn of a failure.
void protect(const std::filesystem::path& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(std::wstring(kProtectedFolderSddl).c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present) {
    // SetNamedSecurityInfoW takes a non-const name, hence the local copy.
    std::wstring name = folder.wstring();
    SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, dacl, nullptr);
  }
  // dacl points into the descriptor, so this must come after the list is set.
  LocalFree(descriptor);
}

}  // namespace

std::expected<std::filesystem::path, std::uint32_t> product_dir() {
  const auto program_data = known_folder(KnownFolder::ProgramData);
  if (!program_data) return std::unexpected(static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
  return *program_data / "Quorvane";
}

std::expected<void, std::uint32_t> ensure_protected_folder(const std::filesystem::path& base,
                                                            const std::filesystem::path& relative) {
  std::filesystem::path folder = base;
  // For "a\b" this handles base\a, then base\a\b. The path must be relative, since an absolute one
  // would replace the base when joined. An empty one does nothing and succeeds.
  for (const auto& part : relative) {
    folder /= part;
    // "Already exists" may also mean a file or a link of that name; the attribute checks below
    // tell them apart.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    // The attributes are those of a link itself, not of its target, so a junction shows its
    // reparse flag.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    // A planted junction would send our files wherever its maker wants.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
      return std::unexpected(static_cast<std::uint32_t>(kReparsePointEncountered));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::unexpected(static_cast<std::uint32_t>(ERROR_DIRECTORY));
    protect(folder);
  }
  return {};
}

}  // namespace quorv::sys
