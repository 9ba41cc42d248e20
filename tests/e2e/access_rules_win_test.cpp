// Every access list the two programs give what they create, checked with
// AccessCheck against a standard user's token, the administrator's and the
// system account's: what each may do is the rule the list must keep.
#include <windows.h>
// (windows.h first)
#include <gtest/gtest.h>
#include <sddl.h>

#include <optional>
#include <string>
#include <vector>

#include "app/quorv-app/shell/page_files.hpp"
#include "canal/control_object.hpp"
#include "canal/pipe.hpp"
#include "guard/channel_server.hpp"
#include "guard/hardening.hpp"
#include "journal/journal_folder.hpp"
#include "sys/handle.hpp"
#include "sys/protected_folder.hpp"
#include "sys/utf.hpp"
#include "tests/support/standard_user.hpp"

namespace quorv {
namespace {

constexpr ACCESS_MASK kEventQueryState = 0x0001;  // not in MinGW's headers
constexpr GENERIC_MAPPING kFileMapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
constexpr GENERIC_MAPPING kProcessMapping{
    STANDARD_RIGHTS_READ | PROCESS_VM_READ | PROCESS_QUERY_INFORMATION,
    STANDARD_RIGHTS_WRITE | PROCESS_CREATE_PROCESS | PROCESS_CREATE_THREAD | PROCESS_VM_OPERATION | PROCESS_VM_WRITE |
        PROCESS_DUP_HANDLE | PROCESS_TERMINATE | PROCESS_SET_QUOTA | PROCESS_SET_INFORMATION | PROCESS_SUSPEND_RESUME,
    STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, PROCESS_ALL_ACCESS};
constexpr GENERIC_MAPPING kEventMapping{STANDARD_RIGHTS_READ | kEventQueryState,
                                        STANDARD_RIGHTS_WRITE | EVENT_MODIFY_STATE,
                                        STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, EVENT_ALL_ACCESS};
constexpr GENERIC_MAPPING kMutexMapping{STANDARD_RIGHTS_READ | MUTANT_QUERY_STATE, STANDARD_RIGHTS_WRITE,
                                        STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, MUTEX_ALL_ACCESS};

constexpr ACCESS_MASK kReadFile = FILE_GENERIC_READ;
constexpr ACCESS_MASK kTalkOnPipe = (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE;
static_assert(kTalkOnPipe == canal::kPipeClientAccess);
// Wine does not make a token's own user deny-only, so the stand-in for the
// system account still holds the user's entries: the address file's rule for
// the system (nothing) is checked on Windows only.
constexpr ACCESS_MASK kNotCheckedHere = ~0u;
constexpr ACCESS_MASK kAdministratorsLook = 0x121410;  // query, limited query, read memory, read control, synchronize

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + " failed: " + std::to_string(GetLastError()));
}

sys::Handle impersonation_of(const sys::Handle& primary) {
  HANDLE token = nullptr;
  if (!DuplicateToken(primary.get(), SecurityImpersonation, &token)) fail("DuplicateToken");
  return sys::Handle(token);
}

std::vector<BYTE> token_information(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size)) fail("GetTokenInformation");
  return buffer;
}

std::wstring sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) fail("ConvertSidToStringSidW");
  std::wstring out(text);
  LocalFree(text);
  return out;
}

// Wine has no system account. Its token is stood in for by the administrator's
// with the user's own groups made deny-only (the system account is neither
// this user nor interactive), and the lists' system-account entries are given
// to the logon session's group, which no list names.
struct SystemStandIn {
  sys::Handle token;
  std::wstring sid;
};

SystemStandIn system_stand_in() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) fail("OpenProcessToken");
  const sys::Handle own_token(own);
  const auto user = token_information(own, TokenUser);
  const auto groups_buffer = token_information(own, TokenGroups);
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(groups_buffer.data());
  std::vector<SID_AND_ATTRIBUTES> not_the_system{{reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, 0}};
  std::optional<std::wstring> logon;
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    PSID sid = groups->Groups[i].Sid;
    if (groups->Groups[i].Attributes & SE_GROUP_LOGON_ID)
      logon = sid_text(sid);
    else if (IsWellKnownSid(sid, WinInteractiveSid) || IsWellKnownSid(sid, WinBuiltinUsersSid) ||
             (!IsWellKnownSid(sid, WinBuiltinAdministratorsSid) && !IsWellKnownSid(sid, WinWorldSid) &&
              !IsWellKnownSid(sid, WinAuthenticatedUserSid)))
      not_the_system.push_back({sid, 0});
  }
  if (!logon) throw std::runtime_error("no logon session group in the token");
  HANDLE restricted = nullptr;
  if (!CreateRestrictedToken(own, 0, static_cast<DWORD>(not_the_system.size()), not_the_system.data(), 0, nullptr, 0,
                             nullptr, &restricted))
    fail("CreateRestrictedToken");
  return {impersonation_of(sys::Handle(restricted)), *logon};
}

std::wstring replaced(std::wstring text, const std::wstring& from, const std::wstring& to) {
  for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What `token` may do to an object with `sddl`, owned by `owner` where the
// list names none (AccessCheck needs an owner and a group).
ACCESS_MASK allowed(std::wstring sddl, const std::wstring& owner, HANDLE token, GENERIC_MAPPING mapping) {
  if (!sddl.starts_with(L"O:")) sddl = L"O:" + owner + sddl;
  sddl.insert(sddl.find(L"D:"), L"G:SY");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    fail("ConvertStringSecurityDescriptorToSecurityDescriptorW");
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof(privileges);
  ACCESS_MASK granted = 0;
  BOOL status = FALSE;
  const BOOL checked =
      AccessCheck(descriptor, token, MAXIMUM_ALLOWED, &mapping, &privileges, &privileges_size, &granted, &status);
  LocalFree(descriptor);
  if (!checked) fail("AccessCheck");
  return status ? granted : 0;
}

TEST(AccessRules, WhatAStandardUserAnAdministratorAndTheSystemMayDoToWhatTheProgramsCreate) {
  const sys::Handle standard_user = impersonation_of(testing::standard_user_token());
  HANDLE own = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own));
  const sys::Handle own_token(own);
  const sys::Handle administrator = impersonation_of(own_token);
  const SystemStandIn system = system_stand_in();
  const std::optional<std::wstring> address_file = app::user_only_sddl();
  ASSERT_TRUE(address_file.has_value());
  const std::wstring user =
      sid_text(reinterpret_cast<const TOKEN_USER*>(token_information(own, TokenUser).data())->User.Sid);
  // What the guard creates belongs, without an owner in its list, to
  // Administrators (the system account's default owner); the address file to the user.
  const std::wstring guards = L"BA";

  struct Rule {
    const char* object;
    std::wstring sddl;
    std::wstring owner;
    GENERIC_MAPPING mapping;
    ACCESS_MASK standard_user;
    ACCESS_MASK administrator;
    ACCESS_MASK system;
  };
  const Rule rules[] = {
      // The console, a standard user, talks on the pipe (what it asks when it opens
      // it), but may not create an instance of it and serve its name; nobody else
      // may change it.
      {"pipe", guard::kChannelSddl, guards, kFileMapping, kTalkOnPipe, FILE_ALL_ACCESS, FILE_ALL_ACCESS},
      // Administrators may look at the service's process, never stop, hold or write into it.
      {"guard's process", guard::kProcessSddl, L"SY", kProcessMapping, 0, kAdministratorsLook, PROCESS_ALL_ACCESS},
      // Setting the event stops the guard cleanly; holding the mutex keeps it from starting.
      {"stop event", sys::widen(canal::kControlObjectSddl), guards, kEventMapping, 0, EVENT_ALL_ACCESS,
       EVENT_ALL_ACCESS},
      {"single-instance mutex", sys::widen(canal::kControlObjectSddl), guards, kMutexMapping, 0, MUTEX_ALL_ACCESS,
       MUTEX_ALL_ACCESS},
      // The journal, the vault and the heartbeat marker: read by users, written by the guard alone.
      {"journal folders", journal::kJournalFolderSddl, guards, kFileMapping, kReadFile, FILE_ALL_ACCESS,
       FILE_ALL_ACCESS},
      {"product folder (vault, marker)", std::wstring(sys::kProtectedFolderSddl), guards, kFileMapping, kReadFile,
       FILE_ALL_ACCESS, FILE_ALL_ACCESS},
      // The page's address carries the bridge's secret: the user alone, even against the system.
      {"console's address file", *address_file, user, kFileMapping, FILE_ALL_ACCESS, FILE_ALL_ACCESS, kNotCheckedHere},
  };
  for (const Rule& rule : rules) {
    const std::wstring for_system =
        replaced(replaced(rule.sddl, L";;;SY)", L";;;" + system.sid + L")"), L"O:SY", L"O:" + system.sid);
    const std::wstring system_owner = rule.owner == L"SY" ? system.sid : rule.owner;
    EXPECT_EQ(allowed(rule.sddl, rule.owner, standard_user.get(), rule.mapping), rule.standard_user) << rule.object;
    EXPECT_EQ(allowed(rule.sddl, rule.owner, administrator.get(), rule.mapping), rule.administrator) << rule.object;
    if (rule.system != kNotCheckedHere) {
      EXPECT_EQ(allowed(for_system, system_owner, system.token.get(), rule.mapping), rule.system) << rule.object;
    }
  }
}

}  // namespace
}  // namespace quorv
