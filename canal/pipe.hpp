#pragma once
// One end of a connection on the guard's pipe, and what the server learns of
// the process at the other end.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "canal/channel_error.hpp"
#include "sys/handle.hpp"

namespace quorv::canal {

struct PipeHandle {
  sys::Handle handle;
  bool server = false;  // true for the end the guard's channel server created
};

// What a client asks of the pipe: reading and writing, its attributes and
// READ_CONTROL (to read who serves it), without the right to create an
// instance, which the guard's pipe grants no user.
inline constexpr std::uint32_t kPipeClientAccess = 0x0012019b;

// Opens the pipe as a client at once, without waiting for a free instance:
// Busy when every instance is taken, Unreachable for any other failure.
std::expected<PipeHandle, ChannelError> connect_pipe_client(std::string_view name);

// Ends the connection (a server end is disconnected first, dropping its client)
// and releases the handle. Failures are ignored.
void close_pipe(PipeHandle pipe);

// The process id of the client connected to a server end, if the system can tell.
std::optional<std::uint32_t> pipe_client_pid(const PipeHandle& server_end);

// The full path of a process's program file, if it can be opened and read.
std::optional<std::string> peer_image_path(std::uint32_t pid);

// Whether two program paths name the same file in the sense used to identify
// callers: '/' and '\' are the same separator; nothing else is folded.
bool same_path(std::string_view a, std::string_view b);

}  // namespace quorv::canal
