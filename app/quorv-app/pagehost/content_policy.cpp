/*
 * Builds the policy in one pass, adding each entry of `scripts` as it stands, so an entry must
 * already carry its single quotes.
 */
#include "app/quorv-app/pagehost/content_policy.hpp"

namespace quorv::app {

std::string content_security_policy(std::string_view origin, std::span<const std::string_view> scripts) {
  std::string policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";
  for (std::string_view digest : scripts) policy.append(" ").append(digest);
  policy.append("; img-src 'self' data:; connect-src 'self' ipc: ").append(origin);
  return policy;
}

}  // namespace quorv::app
