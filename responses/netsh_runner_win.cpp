/*
 * Runs netsh as a child process on Windows and sorts the result into success, Refused or NotRun.
 * The program path is fixed when the runner is made, and each run builds its command line from it.
 */
#include <windows.h>

#include <string>

#include "responses/command_line_quote.hpp"
#include "responses/netsh_runner.hpp"
#include "sys/captured_run.hpp"
#include "sys/error_text.hpp"
#include "sys/utf.hpp"

namespace quorv::responses {
namespace {

std::unexpected<NetshFailure> not_run(std::string text) {
  return std::unexpected(NetshFailure{NetshFailure::Kind::NotRun, std::move(text)});
}

std::unexpected<NetshFailure> start_failure(DWORD code) {
  return not_run(netsh_start_failure(sys::system_message(code), code));
}

class ProcessNetsh final : public NetshRunner {
 public:
  ProcessNetsh(std::string program, std::chrono::milliseconds bound) : program_(std::move(program)), bound_(bound) {}

  NetshResult run(const std::vector<std::string>& args) override {
    // An empty path means the system folder was not found; it is reported as a failed start
    // without launching anything.
    if (program_.empty()) return start_failure(ERROR_FILE_NOT_FOUND);
    // Never through a shell and never searched for: the application name is the
    // full path.
    const auto ran =
        sys::run_captured(sys::widen(program_), sys::widen(command_line(program_, args)), CREATE_NO_WINDOW, bound_);
    if (!ran) {
      // An overrun is reported with the bound, other launch failures with their system code; both
      // are NotRun, so callers don't take them for an answer from netsh.
      if (ran.error().kind == sys::CapturedRunFailure::Kind::Overran) return not_run(netsh_overrun_failure(bound_));
      return start_failure(ran.error().code);
    }
    if (ran->exit_code == 0) return {};
    return std::unexpected(NetshFailure{NetshFailure::Kind::Refused, netsh_failure_text(ran->output, ran->errors)});
  }

 private:
  std::string program_;
  std::chrono::milliseconds bound_;
};

std::string system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  // The call returns 0 on failure, and the size it needs when the buffer is too small; in both
  // cases the buffer holds no usable path.
  if (length == 0 || length >= MAX_PATH) return {};
  return sys::narrow(std::wstring_view(buffer, length));
}

}  // namespace

// Without the system folder there is no netsh to run: a bare name would be
// searched for.
std::unique_ptr<NetshRunner> system_netsh() {
  const std::string folder = system_folder();
  return netsh_at(folder.empty() ? std::string() : folder + "\\netsh.exe");
}

std::unique_ptr<NetshRunner> netsh_at(std::string program_path, std::chrono::milliseconds bound) {
  return std::make_unique<ProcessNetsh>(std::move(program_path), bound);
}

}  // namespace quorv::responses
