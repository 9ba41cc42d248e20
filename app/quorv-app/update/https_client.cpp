/*
 * Sends one request and gathers the body piece by piece, holding the total to the caller's limit;
 * a failure on the way drops what was received so far.
 */
#include "app/quorv-app/update/https_client.hpp"

namespace quorv::update {

std::expected<std::string, RequestFailed> https_request(HttpsConnection& server, std::string_view method,
                                                        std::string_view path, std::optional<std::string_view> body,
                                                        std::uint64_t limit) {
  auto response = server.send(method, path, body);
  if (!response) return std::unexpected(response.error());
  std::string received;
  for (;;) {
    const auto announced = (*response)->available();
    if (!announced) return std::unexpected(announced.error());
    if (*announced == 0) return received;
    // Checked before the buffer grows: with 65000 bytes received and a limit of 65536, 536 more
    // may be announced, 537 fail.
    if (received.size() + *announced > limit) return std::unexpected(RequestFailed{});
    const std::size_t start = received.size();
    received.resize(start + *announced);
    const auto read = (*response)->read(std::span(received).subspan(start));
    if (!read) return std::unexpected(read.error());
    // Fewer bytes may arrive than were announced; this cuts off the unused zeros.
    received.resize(start + *read);
    if (*read == 0) return received;
  }
}

}  // namespace quorv::update
