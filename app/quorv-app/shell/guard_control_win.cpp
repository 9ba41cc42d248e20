#include <windows.h>

#include <shellapi.h>

#include "app/quorv-app/shell/guard_control.hpp"
#include "app/quorv-app/update/system_effects.hpp"
#include "sys/captured_run.hpp"
#include "sys/own_program.hpp"
#include "sys/utf.hpp"

namespace quorv::app {
namespace {

// The user declined the elevation prompt.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7);

HRESULT hresult_of(DWORD code) {
  if (static_cast<LONG>(code) <= 0) return static_cast<HRESULT>(code);
  return static_cast<HRESULT>((code & 0x0000FFFF) | 0x80070000);
}

// A signed console trusts only a guard of its own signer with administrator
// rights; a development build carries no signature and checks nothing.
bool same_signer_as_console(const std::filesystem::path& guard) {
  const auto console = sys::own_program_path();
  if (!console) return false;
  const auto own = update::signer_subject(sys::path_utf8(*console));
  if (!own && own.error() == update::SignerFailure::NoSignature) return true;
  if (!own) return false;
  const auto theirs = update::signer_subject(sys::path_utf8(guard));
  return theirs && *theirs == *own;
}

}  // namespace

std::optional<std::string> run_guard_for_output(const std::filesystem::path& guard, std::string_view option) {
  const std::wstring application = guard.native();
  // The full path as the application name: nothing is searched for.
  const auto ran = sys::run_captured(application, L"\"" + application + L"\" " + sys::widen(option), 0, std::nullopt);
  if (!ran) return std::nullopt;
  return ran->output;
}

std::optional<std::filesystem::path> guard_exe_path() {
  const auto console = sys::own_program_path();
  if (!console || !console->has_parent_path()) return std::nullopt;
  std::filesystem::path guard = console->parent_path() / L"quorv-guard.exe";
  std::error_code error;
  if (!std::filesystem::exists(guard, error) || error) return std::nullopt;
  return guard;
}

ElevatedRunResult run_guard_elevated(const std::filesystem::path& guard, std::string_view option) {
  if (!same_signer_as_console(guard)) return ElevatedRunResult::Untrusted;
  const std::wstring file = guard.native();
  const std::wstring parameters = sys::widen(option);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The page reports a failed start itself: no system error box, which would
  // also hold this call until someone closes it.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    return hresult_of(GetLastError()) == kCancelled ? ElevatedRunResult::Refused : ElevatedRunResult::Error;
  }
  if (info.hProcess == nullptr || info.hProcess == INVALID_HANDLE_VALUE) return ElevatedRunResult::Error;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  const bool read = GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  if (!read) return ElevatedRunResult::Error;
  return code == 0 ? ElevatedRunResult::Succeeded : ElevatedRunResult::Failed;
}

CommandOutcome run_guard_operation(GuardOperation operation) {
  const auto guard = guard_exe_path();
  if (!guard) return guard_outcome(operation, std::nullopt);
  return guard_outcome(operation, run_guard_elevated(*guard, guard_option(operation)));
}

}  // namespace quorv::app
