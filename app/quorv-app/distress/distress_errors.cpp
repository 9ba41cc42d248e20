/*
 * Builds the error texts of the distress listener from a system message, an HRESULT and a prefix.
 */
#include "app/quorv-app/distress/distress_errors.hpp"

#include <cstdio>

namespace quorv::app {

std::string hresult_text(std::optional<std::string> system_message, std::uint32_t hresult) {
  // "0x", eight digits and the terminator take 11 characters.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hresult));
  // An empty message counts as none.
  if (!system_message || system_message->empty()) return code;
  return *system_message + " (" + code + ")";
}

std::string with_error(std::string_view prefix, const std::string& error) { return std::string(prefix) + error + ")"; }

}  // namespace quorv::app
