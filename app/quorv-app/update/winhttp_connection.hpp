#pragma once
// The update server over the Windows HTTP service (Windows build only).
#include <cstdint>
#include <memory>
#include <string>

#include "app/quorv-app/update/https_client.hpp"

namespace quorv::update {

// HTTPS to UPDATE_HOST on port 443, TLS with the system's certificate validation.
std::unique_ptr<HttpsConnection> update_server();

// The same client aimed at another endpoint, for tests against a local server.
std::unique_ptr<HttpsConnection> winhttp_connection(std::string host, std::uint16_t port);

}  // namespace quorv::update
