#pragma once
// Who signed a program file, when its Authenticode signature is accepted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::responses {

// The signer's display name when the file's signature is accepted and the name
// can be read; none otherwise. Never downloads revocation data. Windows build only.
std::optional<std::string> authenticode_signer(std::string_view path);

// Whether a WinVerifyTrust result accepts the signature: trusted, or trusted
// with its revocation status unknown (no check, offline, failed).
bool trust_result_accepted(std::uint32_t result);

// The signer name as read from the certificate: trailing NULs removed, white
// space trimmed at both ends; none when nothing is left.
std::optional<std::string> clean_signer_name(std::u16string_view name);

}  // namespace quorv::responses
