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
  // A server end is opened for overlapped use by the channel server; with a
  // `wait_limit`, each of its reads and writes gives up after that long
  // (the connection then ends). A client end is used synchronously.
  explicit PipeStream(const PipeHandle& pipe, std::optional<std::chrono::milliseconds> wait_limit = std::nullopt);

  std::expected<std::size_t, ChannelError> read_some(std::span<char> buffer) override;
  std::expected<std::size_t, ChannelError> write_some(std::span<const char> data) override;

 private:
  const PipeHandle& pipe_;
  std::optional<std::chrono::milliseconds> wait_limit_;
  sys::Handle event_;  // server ends: signals the end of an overlapped transfer
};

// The text of a system error as channel errors carry it: the system's
// message, then " (os error N)".
std::string os_error_text(std::uint32_t code);

}  // namespace quorv::canal
