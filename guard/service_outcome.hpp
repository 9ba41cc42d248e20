#pragma once
// What the service commands report, and the start mode `--etat-demarrage` prints.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorv::guard {

// System error codes the service commands recognise (by their low 16 bits).
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr std::uint32_t kErrorServiceNotActive = 1062;
inline constexpr std::uint32_t kErrorServiceExists = 1073;

constexpr bool is_error(std::uint32_t code, std::uint32_t expected) { return (code & 0xFFFF) == expected; }

struct ServiceOutcome {
  enum class Kind : std::uint8_t {
    Installed,
    AlreadyInstalled,
    Removed,
    Suspended,
    Resumed,
    NotInstalled,
    AdminRequired,
    Refused,
    UnprotectedFolder,  // the program's folder may be changed by non-administrators
  };
  Kind kind = Kind::Refused;
  std::string system_text;  // the system's message, for Refused only

  friend bool operator==(const ServiceOutcome&, const ServiceOutcome&) = default;
};

// The line the tool prints for an outcome.
std::string service_result_text(const ServiceOutcome& outcome);

// How a failed call reads: access denied needs an administrator; a service
// that does not exist is "not installed" where the caller says so; anything
// else is the system's refusal, with its message.
ServiceOutcome failure_outcome(std::uint32_t code, std::string system_text, bool missing_means_not_installed);

enum class ServiceCommand : std::uint8_t { Install, Remove, Suspend, Resume };

// 0 when the outcome is what the command set out to reach, else 1.
int service_exit_code(ServiceCommand command, const ServiceOutcome& outcome);

enum class StartMode : std::uint8_t { WithWindows, OnDemand, Disabled, Absent, Unknown };

// The service's configured start type read as a mode: automatic, on demand or
// disabled; boot, system or anything else is unknown.
StartMode start_mode_from_type(std::uint32_t start_type);

// "avec-windows", "a-la-demande", "interdit", "absent", "inconnu".
std::string_view start_mode_word(StartMode mode);

}  // namespace quorv::guard
