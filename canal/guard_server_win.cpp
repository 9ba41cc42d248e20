/*
 * Gathers what Windows tells about a pipe's server and picks the rule to judge it by. A failed
 * query leaves its field empty instead of raising an error, so the decision stays with
 * serves_as_guard.
 */
#include "canal/guard_server_win.hpp"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "canal/object_security_win.hpp"

namespace quorv::canal {
namespace {

// Wine's ntdll exports wine_get_version, which the ntdll of Windows lacks.
bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

PipeServerFacts pipe_server_facts(const PipeHandle& client_end, std::optional<std::string> expected_path) {
  PipeServerFacts facts;
  facts.expected_path = std::move(expected_path);
  facts.pipe_owner = object_owner(client_end.handle);
  ULONG session = 0;
  if (GetNamedPipeServerSessionId(client_end.handle.get(), &session)) facts.server_session = session;
  ULONG pid = 0;
  if (GetNamedPipeServerProcessId(client_end.handle.get(), &pid)) facts.image_path = peer_image_path(pid);
  return facts;
}

GuardAccountRule guard_account_rule() {
  const char* wanted = std::getenv("QUORV_WINE_GUARD_ANY_ACCOUNT");
  // Both conditions are needed: the variable alone changes nothing on Windows.
  if (wanted != nullptr && std::strcmp(wanted, "1") == 0 && running_under_wine()) return GuardAccountRule::AnyAccount;
  return GuardAccountRule::SystemOnly;
}

}  // namespace quorv::canal
