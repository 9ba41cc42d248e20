#include <windows.h>

#include "canal/pipe.hpp"
#include "sys/utf.hpp"

namespace quorv::canal {

std::expected<PipeHandle, ChannelError> connect_pipe_client(std::string_view name) {
  const std::wstring wide = sys::widen(name);
  // Identification level: the server may learn who we are but never act as us.
  // READ_CONTROL lets the client read the pipe's owner before it says anything.
  static_assert(kPipeClientAccess == ((FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE));
  // Overlapped, so that a read or write can give up at a deadline.
  HANDLE h = CreateFileW(wide.c_str(), kPipeClientAccess, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return std::unexpected(GetLastError() == ERROR_PIPE_BUSY ? ChannelError::busy() : ChannelError::unreachable());
  }
  return PipeHandle{sys::Handle(h), false};
}

void close_pipe(PipeHandle pipe) {
  if (pipe.server && pipe.handle) DisconnectNamedPipe(pipe.handle.get());
  pipe.handle.reset();
}

std::optional<std::uint32_t> pipe_client_pid(const PipeHandle& server_end) {
  ULONG pid = 0;
  if (!GetNamedPipeClientProcessId(server_end.handle.get(), &pid)) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

std::optional<std::string> peer_image_path(std::uint32_t pid) {
  sys::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  wchar_t buffer[MAX_PATH];
  DWORD units = MAX_PATH;
  if (!QueryFullProcessImageNameW(process.get(), 0, buffer, &units)) return std::nullopt;
  return sys::narrow(std::wstring_view(buffer, units));
}

}  // namespace quorv::canal
