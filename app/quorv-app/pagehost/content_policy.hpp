#pragma once
#include <span>
#include <string>
#include <string_view>

namespace quorv::app {

// The page's content security policy: scripts only from its own files (the
// digests of `scripts` added to script-src), no inline script, inline styles
// allowed, and connections only to its own origin, which is also the bridge's.
std::string content_security_policy(std::string_view origin, std::span<const std::string_view> scripts);

}  // namespace quorv::app
