#include <windows.h>

#include <string>
#include <thread>

#include "responses/command_line_quote.hpp"
#include "responses/netsh_runner.hpp"
#include "sys/error_text.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::responses {
namespace {

std::unexpected<NetshFailure> not_run(std::string text) {
  return std::unexpected(NetshFailure{NetshFailure::Kind::NotRun, std::move(text)});
}

std::unexpected<NetshFailure> start_failure(DWORD code) {
  return not_run(netsh_start_failure(sys::system_message(code), code));
}

// The exit code given to a netsh ended for running past its bound.
constexpr UINT kOverrunExitCode = 0xFFFF;

// One pipe whose child end alone is inherited.
struct Pipe {
  sys::Handle read;
  sys::Handle write;
};

bool make_pipe(Pipe& pipe, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return false;
  pipe.read = sys::Handle(read);
  pipe.write = sys::Handle(write);
  return SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0) != 0;
}

std::string read_to_end(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

class ProcessNetsh final : public NetshRunner {
 public:
  ProcessNetsh(std::string program, std::chrono::milliseconds bound) : program_(std::move(program)), bound_(bound) {}

  NetshResult run(const std::vector<std::string>& args) override {
    if (program_.empty()) return start_failure(ERROR_FILE_NOT_FOUND);
    Pipe input, output, error;
    if (!make_pipe(input, true) || !make_pipe(output, false) || !make_pipe(error, false))
      return start_failure(GetLastError());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.read.get();
    startup.hStdOutput = output.write.get();
    startup.hStdError = error.write.get();
    const std::wstring application = sys::widen(program_);
    std::wstring line = sys::widen(command_line(program_, args));
    PROCESS_INFORMATION process{};
    // Never through a shell and never searched for: the application name is the
    // full path.
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
      return start_failure(GetLastError());
    const sys::Handle child(process.hProcess);
    const sys::Handle thread(process.hThread);
    // The child's ends close here so both reads end when the child does.
    input = {};
    output.write.reset();
    error.write.reset();

    // Each pipe is read on a thread of its own: a child that fills one pipe
    // while the other is read would stall, and the wait below must not hang
    // on a child that never closes its output.
    std::string out, err;
    std::thread out_reader([&] { out = read_to_end(output.read.get()); });
    std::thread err_reader([&] { err = read_to_end(error.read.get()); });
    const DWORD waited = WaitForSingleObject(child.get(), static_cast<DWORD>(bound_.count()));
    const DWORD wait_error = waited == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
    // Ending the child closes its ends of the pipes, which ends both reads.
    if (waited != WAIT_OBJECT_0) TerminateProcess(child.get(), kOverrunExitCode);
    out_reader.join();
    err_reader.join();

    if (waited == WAIT_TIMEOUT) return not_run(netsh_overrun_failure(bound_));
    if (waited != WAIT_OBJECT_0) return start_failure(wait_error);
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(child.get(), &exit_code)) return start_failure(GetLastError());
    if (exit_code == 0) return {};
    return std::unexpected(NetshFailure{NetshFailure::Kind::Refused, netsh_failure_text(out, err)});
  }

 private:
  std::string program_;
  std::chrono::milliseconds bound_;
};

std::string system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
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
