#include "app/quorv-app/link/guard_peer_win.hpp"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sys/handle.hpp"
#include "sys/own_program.hpp"
#include "sys/utf.hpp"

namespace quorv::app {
namespace {

std::optional<bool> runs_as_local_system(std::uint32_t pid) {
  sys::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw_token)) return std::nullopt;
  sys::Handle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  return IsWellKnownSid(user->User.Sid, WinLocalSystemSid) != 0;
}

bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

PipeServerFacts pipe_server_facts(const canal::PipeHandle& client_end, std::optional<std::string> expected_path) {
  PipeServerFacts facts;
  facts.expected_path = std::move(expected_path);
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(client_end.handle.get(), &pid)) return facts;
  facts.image_path = canal::peer_image_path(pid);
  facts.system_account = runs_as_local_system(pid);
  return facts;
}

std::optional<std::string> guard_path_beside_console() {
  const auto own = sys::own_program_path();
  if (!own || !own->has_parent_path()) return std::nullopt;
  return sys::narrow((own->parent_path() / kGuardProgramName).native());
}

GuardAccountRule guard_account_rule() {
  const char* wanted = std::getenv("QUORV_WINE_GUARD_ANY_ACCOUNT");
  if (wanted != nullptr && std::strcmp(wanted, "1") == 0 && running_under_wine()) return GuardAccountRule::AnyAccount;
  return GuardAccountRule::SystemOnly;
}

}  // namespace quorv::app
