/*
 * Runs pipe reads and writes as overlapped transfers, each waited for before the call returns.
 * Both go through one helper, which starts the transfer, waits until the deadline and turns system
 * codes into channel errors. A stream has one event for both directions, so it can run only one
 * transfer at a time.
 */
#include <windows.h>

#include <limits>

#include "canal/pipe_stream.hpp"
#include "sys/error_text.hpp"

namespace quorv::canal {
namespace {

ChannelError error_for(DWORD code) {
  if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_NO_DATA)
    return ChannelError::closed();
  return ChannelError::io(os_error_text(code));
}

DWORD clamp(std::size_t size) {
  // A larger buffer is cut to what one call can take, so the count returned may be smaller than
  // asked.
  return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

}  // namespace

std::string os_error_text(std::uint32_t code) {
  return sys::system_message(code) + " (os error " + std::to_string(code) + ")";
}

PipeStream::PipeStream(const PipeHandle& pipe)
    : pipe_(pipe), event_(sys::Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

template <class Transfer>
static std::expected<std::size_t, ChannelError> overlapped_transfer(
    HANDLE pipe, HANDLE event, std::optional<std::chrono::steady_clock::time_point> deadline, Transfer transfer) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ResetEvent(event);
  DWORD done = 0;
  if (!transfer(&overlapped)) {
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) return std::unexpected(error_for(code));
    DWORD wait = INFINITE;
    if (deadline) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of giving up early; a deadline already past
      // becomes 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      wait = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    if (WaitForSingleObject(event, wait) != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &overlapped);
      // Cancelling only asks. The system may still use `overlapped` and the buffer until the
      // transfer ends, so it is waited for before they go away.
      GetOverlappedResult(pipe, &overlapped, &done, TRUE);
      return std::unexpected(ChannelError::io("le correspondant est reste muet trop longtemps"));
    }
  }
  if (!GetOverlappedResult(pipe, &overlapped, &done, TRUE)) return std::unexpected(error_for(GetLastError()));
  return static_cast<std::size_t>(done);
}

std::expected<std::size_t, ChannelError> PipeStream::read_some(std::span<char> buffer) {
  HANDLE h = pipe_.handle.get();
  if (!event_) return std::unexpected(ChannelError::io(os_error_text(ERROR_INVALID_HANDLE)));
  return overlapped_transfer(h, event_.get(), deadline_, [&](OVERLAPPED* o) {
    return ReadFile(h, buffer.data(), clamp(buffer.size()), nullptr, o) != 0;
  });
}

std::expected<std::size_t, ChannelError> PipeStream::write_some(std::span<const char> data) {
  HANDLE h = pipe_.handle.get();
  if (!event_) return std::unexpected(ChannelError::io(os_error_text(ERROR_INVALID_HANDLE)));
  return overlapped_transfer(h, event_.get(), deadline_, [&](OVERLAPPED* o) {
    return WriteFile(h, data.data(), clamp(data.size()), nullptr, o) != 0;
  });
}

}  // namespace quorv::canal
