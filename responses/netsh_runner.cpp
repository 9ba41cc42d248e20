/*
 * Composes the error texts for the ways a netsh run can fail: a non-zero exit, a failed start and
 * an overrun.
 */
#include "responses/netsh_runner.hpp"

#include "sys/utf.hpp"

namespace quorv::responses {
namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The round trip through UTF-16 is what replaces invalid bytes, so the result is valid UTF-8.
std::string decoded(std::string_view bytes) { return sys::utf16_to_utf8(sys::utf8_to_utf16(bytes)); }

}  // namespace

std::string netsh_failure_text(std::string_view out, std::string_view err) {
  // Each trimmed view points into a temporary string and is copied before that string dies. The
  // last trim removes the joining space when one side is empty.
  const std::string joined = std::string(trimmed(decoded(out))) + " " + std::string(trimmed(decoded(err)));
  return std::string(trimmed(joined));
}

std::string netsh_start_failure(std::string_view system_message, std::uint32_t code) {
  return "netsh introuvable ou refuse : " + std::string(system_message) + " (code " + std::to_string(code) + ")";
}

std::string netsh_overrun_failure(std::chrono::milliseconds bound) {
  return "netsh arrete apres " + std::to_string(bound.count()) + " ms sans reponse";
}

}  // namespace quorv::responses
