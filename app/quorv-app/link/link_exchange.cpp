/*
 * Sends the request before waiting for the reply on the same stream; a failed send skips the wait.
 */
#include "app/quorv-app/link/link_exchange.hpp"

namespace quorv::app {

std::optional<canal::GuardReply> link_exchange(canal::ByteStream& stream, canal::Request request) {
  if (!canal::send_request(stream, request)) return std::nullopt;
  auto reply = canal::receive_reply(stream);
  if (!reply) return std::nullopt;
  return std::move(*reply);
}

}  // namespace quorv::app
