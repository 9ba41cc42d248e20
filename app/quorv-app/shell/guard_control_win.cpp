#include <windows.h>

#include <shellapi.h>

#include <thread>

#include "app/quorv-app/shell/guard_control.hpp"
#include "app/quorv-app/update/system_effects.hpp"
#include "sys/handle.hpp"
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

// A pipe of which only the child's end is inherited.
bool make_pipe(sys::Handle& ours, sys::Handle& childs, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return false;
  ours = sys::Handle(child_reads ? write : read);
  childs = sys::Handle(child_reads ? read : write);
  return SetHandleInformation(ours.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

std::string read_to_end(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

}  // namespace

std::optional<std::string> run_guard_for_output(const std::filesystem::path& guard, std::string_view option) {
  sys::Handle input_ours, input_child, output_ours, output_child, error_ours, error_child;
  if (!make_pipe(input_ours, input_child, true) || !make_pipe(output_ours, output_child, false) ||
      !make_pipe(error_ours, error_child, false))
    return std::nullopt;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_child.get();
  startup.hStdOutput = output_child.get();
  startup.hStdError = error_child.get();
  const std::wstring application = guard.native();
  std::wstring line = L"\"" + application + L"\" " + sys::widen(option);
  PROCESS_INFORMATION process{};
  // The full path as the application name: nothing is searched for.
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    return std::nullopt;
  const sys::Handle child(process.hProcess);
  const sys::Handle thread(process.hThread);
  // The child's ends close here so the reads end when the child does; its
  // input is empty from the start.
  input_ours.reset();
  input_child.reset();
  output_child.reset();
  error_child.reset();
  // Standard error is drained alongside, or a child that fills it would stall.
  std::thread drain([&] { read_to_end(error_ours.get()); });
  std::string output = read_to_end(output_ours.get());
  drain.join();
  if (WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0) return std::nullopt;
  return output;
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
