// Test helper for the page tests, which start programs from Node:
//   quorv_as_standard_user --harden <program file name>
//       gives every running process of that name the access list the guard
//       gives its own process as a service;
//   quorv_as_standard_user <program> [arguments...]
//       runs the program as a standard user (Administrators deny-only), with
//       this helper's standard handles and environment, and exits with its code.
#include <windows.h>
// (windows.h first)
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "guard/hardening.hpp"
#include "sys/handle.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/standard_user.hpp"

namespace {

int harden_by_name(const wchar_t* name) {
  const quorv::sys::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  int hardened = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, name) != 0) continue;
    const quorv::sys::Handle process(OpenProcess(WRITE_DAC, FALSE, entry.th32ProcessID));
    if (!process) continue;
    quorv::testing::give_process_access_list(process.get(), quorv::guard::kProcessSddl);
    ++hardened;
  }
  std::printf("hardened %d\n", hardened);
  return hardened > 0 ? 0 : 1;
}

// The rest of this helper's own command line, after its program name.
std::wstring arguments_after_own_name() {
  const wchar_t* line = GetCommandLineW();
  bool quoted = false;
  for (; *line != L'\0'; ++line) {
    if (*line == L'"') quoted = !quoted;
    if (!quoted && (*line == L' ' || *line == L'\t')) break;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"--harden") == 0) return harden_by_name(argv[2]);
  if (argc < 2) return 2;
  std::wstring line = arguments_after_own_name();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const quorv::sys::Handle token = quorv::testing::standard_user_token();
  if (!CreateProcessAsUserW(token.get(), nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                            nullptr, &startup, &info)) {
    std::fprintf(stderr, "cannot start: %lu\n", GetLastError());
    return 3;
  }
  // The program ends with this helper, however the helper goes: a page test
  // killed at its time-out leaves no console behind in the prefix.
  quorv::testing::join_children_job(info.hProcess, info.hThread, "the program");
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}
