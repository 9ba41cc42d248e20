/*
 * Builds a narrowed copy of this process's token and lets a thread wear it, so that access checks
 * answer as they would for a standard user. The query at the end puts both together: it
 * impersonates, tries to open the process, and reverts on return. Setting a process's access list
 * is separate and needs no impersonation here.
 */
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "tests/support/standard_user.hpp"

namespace quorv::testing {
namespace {

// Call it straight after the failing call, before another one replaces the last error.
[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + " failed: " + std::to_string(GetLastError()));
}

}  // namespace

sys::Handle standard_user_token() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) fail("OpenProcessToken");
  const sys::Handle own_token(own);
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(administrators);
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) fail("CreateWellKnownSid");
  // Deny-only means the group still matches entries that refuse access but no longer those that
  // grant it.
  SID_AND_ATTRIBUTES deny_only{administrators, 0};
  HANDLE restricted = nullptr;
  if (!CreateRestrictedToken(own_token.get(), DISABLE_MAX_PRIVILEGE, 1, &deny_only, 0, nullptr, 0, nullptr,
                             &restricted))
    fail("CreateRestrictedToken");
  return sys::Handle(restricted);
}

AsStandardUser::AsStandardUser() {
  const sys::Handle primary = standard_user_token();
  HANDLE impersonation = nullptr;
  // A thread can only take an impersonation token, and the restricted one is primary, hence the
  // copy.
  if (!DuplicateToken(primary.get(), SecurityImpersonation, &impersonation)) fail("DuplicateToken");
  const sys::Handle token(impersonation);
  // A null thread means the calling one. It keeps the token after this handle closes.
  if (!SetThreadToken(nullptr, token.get())) fail("SetThreadToken");
}

// Reverts the thread it runs on, so the object must go on the thread that made it.
AsStandardUser::~AsStandardUser() { RevertToSelf(); }

void give_process_access_list(void* process, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
    fail("ConvertStringSecurityDescriptorToSecurityDescriptorW");
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  // The list points into the descriptor, which is therefore freed only afterwards. The error comes
  // back as the result, not through GetLastError.
  const DWORD error =
      SetSecurityInfo(process, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                      nullptr, nullptr, dacl, nullptr);
  LocalFree(descriptor);
  if (error != ERROR_SUCCESS) throw std::runtime_error("SetSecurityInfo failed: " + std::to_string(error));
}

bool standard_user_may_query(std::uint32_t pid) {
  const AsStandardUser standard_user;
  // Also invalid when no process has that id, so false alone does not prove a refusal.
  const sys::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  return process.valid();
}

}  // namespace quorv::testing
