#pragma once
// Whether the WebView2 runtime is installed, for a host that renders the page
// in it: its update client's version value, read from the registry.
#include <optional>
#include <string>
#include <string_view>

namespace quorv::app {

// A version text that names an installed runtime: dotted, and not "0.0.0.0".
bool plausible_runtime_version(std::string_view text);

#ifdef _WIN32
// The runtime's version from the machine's keys (64- and 32-bit views) and
// then the user's; none when no key gives a plausible one.
std::optional<std::string> webview2_version();
#endif

}  // namespace quorv::app
