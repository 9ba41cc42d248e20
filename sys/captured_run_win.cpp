#include "sys/captured_run.hpp"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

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

// A start attribute list that names the only handles a new process inherits.
// Under Wine a program ended while it starts can leave its console host
// behind, holding whatever the program inherited: with the list that is only
// the pipes given to it, never the caller's own output.
struct AttributeListDeleter {
  void operator()(PPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    delete[] reinterpret_cast<std::byte*>(list);
  }
};
using AttributeList = std::unique_ptr<std::remove_pointer_t<PPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

std::expected<AttributeList, std::uint32_t> inherit_only(std::span<HANDLE> handles) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* storage = new std::byte[size];
  auto* raw = reinterpret_cast<PPROC_THREAD_ATTRIBUTE_LIST>(storage);
  if (!InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
    const auto code = static_cast<std::uint32_t>(GetLastError());
    delete[] storage;
    return std::unexpected(code);
  }
  AttributeList list(raw);
  if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(), handles.size_bytes(),
                                 nullptr, nullptr))
    return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  return list;
}

}  // namespace

std::expected<CapturedRun, CapturedRunFailure> run_captured(const std::wstring& application, std::wstring command_line,
                                                            std::uint32_t creation_flags,
                                                            std::optional<std::chrono::milliseconds> bound) {
  using Failure = CapturedRunFailure;
  Pipe input, output, errors;
  if (!make_pipe(input, true) || !make_pipe(output, false) || !make_pipe(errors, false))
    return std::unexpected(Failure{Failure::Kind::NotStarted, static_cast<std::uint32_t>(GetLastError())});

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.read.get();
  startup.StartupInfo.hStdOutput = output.write.get();
  startup.StartupInfo.hStdError = errors.write.get();
  // The program inherits its three pipe ends and nothing else of the caller's.
  HANDLE inherited[] = {input.read.get(), output.write.get(), errors.write.get()};
  const auto attributes = inherit_only(inherited);
  if (!attributes) return std::unexpected(Failure{Failure::Kind::NotStarted, attributes.error()});
  startup.lpAttributeList = attributes->get();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      creation_flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &process))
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
