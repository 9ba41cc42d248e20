#include <windows.h>
// after windows.h
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "canal/frame.hpp"
#include "canal/pipe.hpp"
#include "canal/pipe_name.hpp"
#include "canal/pipe_stream.hpp"
#include "guard/channel_handler.hpp"
#include "guard/channel_server.hpp"
#include "sys/error_text.hpp"
#include "sys/utf.hpp"

namespace quorv::guard {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kPipeBufferBytes = 65536;
constexpr DWORD kRetryPauseMs = 2000;
constexpr std::chrono::milliseconds kLastReplyGrace{500};
constexpr const wchar_t* kConsoleProgramNames[] = {L"Quorvane.exe", L"quorv-app.exe"};

std::optional<std::filesystem::path> own_program_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

// The console beside the guard, found once: a console installed later is
// recognised only after the guard restarts.
std::optional<std::string> find_console(const std::optional<std::filesystem::path>& own) {
  if (!own || !own->has_parent_path()) return std::nullopt;
  for (const wchar_t* name : kConsoleProgramNames) {
    const std::filesystem::path candidate = own->parent_path() / name;
    if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return sys::narrow(candidate.native());
  }
  return std::nullopt;
}

// Creates the single pipe instance and waits for a client on it.
std::expected<canal::PipeHandle, canal::ChannelError> wait_for_client(const std::wstring& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kChannelSddl, SDDL_REVISION_1, &descriptor, nullptr))
    return std::unexpected(canal::ChannelError::refused(sys::system_message(GetLastError())));
  const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> descriptor_owner(descriptor, &LocalFree);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};

  // Always the first instance: whoever else serves this name keeps us from serving beside it.
  HANDLE raw = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                kPipeBufferBytes, kPipeBufferBytes, 0, &attributes);
  if (raw == INVALID_HANDLE_VALUE)
    return std::unexpected(
        canal::ChannelError::refused("creation du canal refusee (code " + std::to_string(GetLastError()) + ")"));
  canal::PipeHandle pipe{sys::Handle(raw), true};

  sys::Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!connected) return std::unexpected(canal::ChannelError::refused(sys::system_message(GetLastError())));
  OVERLAPPED overlapped{};
  overlapped.hEvent = connected.get();
  DWORD code = ERROR_SUCCESS;
  if (!ConnectNamedPipe(raw, &overlapped)) {
    code = GetLastError();
    if (code == ERROR_IO_PENDING) {
      DWORD ignored = 0;
      code = GetOverlappedResult(raw, &overlapped, &ignored, TRUE) ? ERROR_SUCCESS : GetLastError();
    }
  }
  if (code != ERROR_SUCCESS && code != ERROR_PIPE_CONNECTED)
    return std::unexpected(canal::ChannelError::refused(sys::system_message(code)));
  return pipe;
}

CallerClass identify(const canal::PipeHandle& pipe, const std::optional<std::string>& console,
                     const std::optional<std::string>& own) {
  CallerFacts facts;
  facts.pid = canal::pipe_client_pid(pipe);
  if (facts.pid) facts.image_path = canal::peer_image_path(*facts.pid);
  facts.console_path = console;
  facts.own_path = own;
  return classify_caller(facts);
}

void serve_connection(const canal::PipeHandle& pipe, CallerClass caller, ChannelHandler& handler) {
  canal::PipeStream stream(pipe);
  const VisitBound bound = visit_bound(caller);
  const auto visit_end = bound.total ? std::optional(Clock::now() + *bound.total) : std::nullopt;
  stream.set_deadline(visit_end);
  for (std::size_t exchanges = 0; !bound.exchanges || exchanges < *bound.exchanges; ++exchanges) {
    auto body = canal::read_frame(stream);
    if (!body) return;
    auto reply = handler.reply_to(*body, caller, Clock::now());
    if (!reply) return;
    if (!canal::write_frame(stream, *reply)) return;
  }
  // Disconnecting drops what the caller has not read yet: give it a moment to
  // take the last reply and leave; anything it says more ends the visit too.
  stream.set_deadline(std::min(*visit_end, Clock::now() + kLastReplyGrace));
  char ignored = 0;
  (void)stream.read_some(std::span(&ignored, 1));
}

}  // namespace

void serve_channel(std::shared_ptr<canal::SharedState> shared, std::shared_ptr<canal::ChannelStatus> status) {
  const std::wstring name = sys::widen(canal::pipe_name());
  const auto own_path = own_program_path();
  const std::optional<std::string> own = own_path ? std::optional(sys::narrow(own_path->native())) : std::nullopt;
  const std::optional<std::string> console = find_console(own_path);
  ChannelHandler handler(std::move(shared), std::move(status));
  if (!console) handler.no_console_found();

  for (;;) {
    auto pipe = wait_for_client(name);
    if (!pipe) {
      handler.pipe_unavailable(pipe.error(), Clock::now());
      Sleep(kRetryPauseMs);
      continue;
    }
    const CallerClass caller = identify(*pipe, console, own);
    handler.connection_started(caller, Clock::now());
    serve_connection(*pipe, caller, handler);
    canal::close_pipe(std::move(*pipe));
    handler.connection_ended(caller);
  }
}

}  // namespace quorv::guard
