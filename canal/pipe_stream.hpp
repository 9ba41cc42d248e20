#pragma once
// A pipe connection as a byte stream, for the frame reader and writer.
#include <chrono>
#include <optional>

#include "canal/byte_stream.hpp"
#include "canal/pipe.hpp"
#include "sys/handle.hpp"

namespace quorv::canal {

class PipeStream final : public ByteStream {
 public:
  // Both ends are opened for overlapped use (the server's by the channel
  // server, a client's by connect_pipe_client).
  explicit PipeStream(const PipeHandle& pipe);

  // Reads and writes give up at `deadline` (the connection is then not to be
  // used again); none waits without end.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

  std::expected<std::size_t, ChannelError> read_some(std::span<char> buffer) override;
  std::expected<std::size_t, ChannelError> write_some(std::span<const char> data) override;

 private:
  const PipeHandle& pipe_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  sys::Handle event_;  // signals the end of an overlapped transfer
};

// The text of a system error as channel errors carry it: the system's
// message, then " (os error N)".
std::string os_error_text(std::uint32_t code);

}  // namespace quorv::canal
