/*
 * Gathers from Windows the plain data on which the folder judgement works. One function checks
 * that this process holds administrator rights and gives its user's SID; the other copies a
 * folder's owner and access list. Both turn SIDs into text through sid_text, and their results
 * keep no pointer into system memory.
 */
#include <windows.h>
// aclapi.h and sddl.h need the types of windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "guard/folder_access_win.hpp"
#include "sys/utf.hpp"

namespace quorv::guard {
namespace {

std::string sid_text(PSID sid) {
  wchar_t* text = nullptr;
  // A SID that cannot be converted gives an empty string, which writable_by_non_administrators
  // matches to no trusted account.
  if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return {};
  std::string out = sys::narrow(text);
  LocalFree(text);
  return out;
}

}  // namespace

std::optional<std::string> administrator_account() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators))
    return std::nullopt;
  BOOL member = FALSE;
  // The null token stands for the caller's own. Only an enabled group counts, so an
  // administrator's process that is not elevated is no member.
  const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
  FreeSid(administrators);
  if (!checked || !member) return std::nullopt;

  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  const std::unique_ptr<void, BOOL (*)(HANDLE)> token_owner(token, &CloseHandle);
  DWORD size = 0;
  // This first call only asks for the size, since the SID stored with TOKEN_USER varies in length.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  const std::string sid = sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  if (sid.empty()) return std::nullopt;
  return sid;
}

std::expected<FolderAccess, std::uint32_t> read_folder_access(const std::filesystem::path& folder) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status =
      GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(status));
  // The owner and dacl pointers lead into this descriptor, so it must stay allocated until the
  // loop below has copied everything.
  const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> descriptor_owner(descriptor, &LocalFree);

  FolderAccess access;
  access.owner = sid_text(owner);
  if (dacl == nullptr) return access;
  access.dacl.emplace();
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    // One unreadable entry fails the whole read, so a partial list is never returned.
    if (!GetAce(dacl, i, &raw)) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    const bool inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      // Both kinds share one layout: header, mask, then the SID.
      auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
      access.dacl->push_back(
          {header->AceType == ACCESS_ALLOWED_ACE_TYPE, sid_text(&ace->SidStart), ace->Mask, inherit_only});
    } else {
      // An entry of a kind not read here (object or callback entries) may grant
      // anything to anyone: counted as a grant to nobody trusted.
      access.dacl->push_back({true, "", 0xFFFFFFFF, inherit_only});
    }
  }
  return access;
}

}  // namespace quorv::guard
