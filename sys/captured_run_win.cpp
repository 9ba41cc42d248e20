#include "sys/captured_run.hpp"

#include <windows.h>

#include "sys/handle.hpp"

namespace quorv::sys {
namespace {

// The exit code given to a program ended for running past its bound.
constexpr UINT kOverrunExitCode = 0xFFFF;
// How often the pipes are emptied while the program runs.
constexpr DWORD kPollMs = 10;
// Room in each pipe, so that a program that prints a lot rarely waits for the next emptying.
constexpr DWORD kPipeBytes = 64 * 1024;

// One pipe whose child end alone is inherited.
struct Pipe {
  Handle read;
  Handle write;
};

bool make_pipe(Pipe& pipe, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, kPipeBytes)) return false;
  pipe.read = Handle(read);
  pipe.write = Handle(write);
  return SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0) != 0;
}

// Takes what the pipe holds now, never waiting for more: whoever else holds
// the pipe's other end cannot keep this reader waiting.
void take_available(HANDLE pipe, std::string& into) {
  DWORD available = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    char buffer[4096];
    DWORD got = 0;
    const DWORD wanted = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
    if (!ReadFile(pipe, buffer, wanted, &got, nullptr) || got == 0) return;
    into.append(buffer, got);
  }
}

}  // namespace

std::expected<CapturedRun, CapturedRunFailure> run_captured(const std::wstring& application, std::wstring command_line,
                                                            std::uint32_t creation_flags,
                                                            std::optional<std::chrono::milliseconds> bound) {
  using Failure = CapturedRunFailure;
  Pipe input, output, errors;
  if (!make_pipe(input, true) || !make_pipe(output, false) || !make_pipe(errors, false))
    return std::unexpected(Failure{Failure::Kind::NotStarted, static_cast<std::uint32_t>(GetLastError())});

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.read.get();
  startup.hStdOutput = output.write.get();
  startup.hStdError = errors.write.get();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, creation_flags, nullptr,
                      nullptr, &startup, &process))
    return std::unexpected(Failure{Failure::Kind::NotStarted, static_cast<std::uint32_t>(GetLastError())});
  const Handle child(process.hProcess);
  const Handle thread(process.hThread);
  // The child's ends close here; its input is empty from the start.
  input = {};
  output.write.reset();
  errors.write.reset();

  CapturedRun run;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    take_available(output.read.get(), run.output);
    take_available(errors.read.get(), run.errors);
    const DWORD waited = WaitForSingleObject(child.get(), kPollMs);
    if (waited == WAIT_OBJECT_0) break;
    if (waited == WAIT_FAILED) {
      const auto code = static_cast<std::uint32_t>(GetLastError());
      TerminateProcess(child.get(), kOverrunExitCode);
      return std::unexpected(Failure{Failure::Kind::WaitFailed, code});
    }
    if (bound && std::chrono::steady_clock::now() - started >= *bound) {
      TerminateProcess(child.get(), kOverrunExitCode);
      return std::unexpected(Failure{Failure::Kind::Overran, 0});
    }
  }
  // Everything the program wrote before it ended is in the pipes now.
  take_available(output.read.get(), run.output);
  take_available(errors.read.get(), run.errors);
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(child.get(), &exit_code))
    return std::unexpected(Failure{Failure::Kind::WaitFailed, static_cast<std::uint32_t>(GetLastError())});
  run.exit_code = exit_code;
  return run;
}

}  // namespace quorv::sys
