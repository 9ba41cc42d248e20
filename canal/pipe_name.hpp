#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorv::canal {

inline constexpr std::string_view kPipePathPrefix = "\\\\.\\pipe\\qrvs-";
inline constexpr std::string_view kPipeNameDomain = "Quorvane/canal-substrat/v1";
inline constexpr std::string_view kUnknownMachineId = "machine-inconnue";

// The pipe's full path for a machine identity: the prefix and the first 8 bytes
// of SHA-256(domain || identity) in lower-case hex, 30 characters in all.
std::string pipe_name_for(std::string_view machine_id);

// The guard's per-machine pipe. Reads the machine identity from the registry at
// each call (callers compute it once); an unreadable identity falls back to
// kUnknownMachineId, so both programs still meet on one name. Never fails.
std::string pipe_name();

// The machine identity as the registry read reports it, or none when the read
// fails (missing, wrong type, too long for 128 UTF-16 units, refused).
std::optional<std::string> read_machine_id();

}  // namespace quorv::canal
