/*
 * Carries out the service commands on a ServiceManager handed in by the caller, turning its error
 * codes into one ServiceOutcome per command. Each function connects first, then opens or creates
 * the service, and only then changes, starts, stops or deletes it, since those calls act on the
 * service the manager holds open. The first failure that matters ends the command, and steps
 * already done are not undone.
 */
#include "guard/service_control.hpp"

#include <optional>

#include "guard/identity.hpp"

namespace quorv::guard {
namespace {

using Kind = ServiceOutcome::Kind;

// The service stops on its own thread; the commands give it this long before going on.
constexpr std::chrono::seconds kStopGrace{3};

// Seconds first, then milliseconds: three restarts, each 5 s after a failure, with the failure
// count reset after an hour without one.
const FailureActions kRestartAfterFailure{3600, {5000, 5000, 5000}};

ServiceOutcome failed(ServiceManager& scm, std::uint32_t code, bool missing_means_not_installed = false) {
  return failure_outcome(code, scm.error_text(code), missing_means_not_installed);
}

// Skips failure_outcome, so even access denied (5) comes out as Refused with the system's text,
// not as AdminRequired.
ServiceOutcome refused(ServiceManager& scm, std::uint32_t code) { return {Kind::Refused, scm.error_text(code)}; }

// Connects and opens the service with all access; a missing service is "not installed".
std::optional<ServiceOutcome> open_ours(ServiceManager& scm) {
  if (auto connected = scm.connect(ManagerAccess::Connect); !connected) return failed(scm, connected.error(), true);
  if (auto opened = scm.open_service(kServiceName, ServiceAccess::All); !opened)
    return failed(scm, opened.error(), true);
  // Empty means success: the service is now open in scm for the caller's next calls.
  return std::nullopt;
}

}  // namespace

ServiceOutcome install_service(ServiceManager& scm) {
  const auto program = scm.own_program_path();
  if (!program) return refused(scm, program.error());
  // The service runs its program file with the system's rights: whoever may
  // replace that file would run their own code as the system.
  const auto writable = scm.folder_writable_by_users(*program);
  if (!writable) return refused(scm, writable.error());
  if (*writable) return {Kind::UnprotectedFolder, {}};
  if (auto connected = scm.connect(ManagerAccess::ConnectAndCreate); !connected) return failed(scm, connected.error());

  // The quotes keep a path with spaces, such as one under Program Files, as a single program name
  // in the command line.
  const ServiceDefinition definition{std::string(kServiceName), std::string(kServiceDisplayName),
                                     "\"" + *program + "\"", kStartAutomatic};
  bool existed = false;
  if (auto created = scm.create_service(definition); !created) {
    if (!is_error(created.error(), kErrorServiceExists)) return failed(scm, created.error());
    // Already there: its command line and start type stay as they are.
    if (auto opened = scm.open_service(kServiceName, ServiceAccess::All); !opened) return refused(scm, opened.error());
    existed = true;
  }
  (void)scm.set_description(kServiceDescription);
  (void)scm.set_failure_actions(kRestartAfterFailure);

  const auto started = scm.start_service();
  if (started) return {existed ? Kind::AlreadyInstalled : Kind::Installed, {}};
  if (is_error(started.error(), kErrorServiceAlreadyRunning)) return {Kind::AlreadyInstalled, {}};
  return refused(scm, started.error());
}

ServiceOutcome remove_service(ServiceManager& scm) {
  if (auto failure = open_ours(scm)) return *failure;
  (void)scm.stop_service();
  // The stop's result is ignored, so a service that was not running, or would not stop, still goes
  // on to deletion.
  scm.pause(kStopGrace);
  if (auto deleted = scm.delete_service(); !deleted) return failed(scm, deleted.error());
  return {Kind::Removed, {}};
}

ServiceOutcome set_service_start(ServiceManager& scm, bool resume) {
  if (auto failure = open_ours(scm)) return *failure;
  // The start type changes before the stop, so it stays on demand even if stopping then fails.
  if (auto changed = scm.set_start_type(resume ? kStartAutomatic : kStartOnDemand); !changed)
    return failed(scm, changed.error());
  if (resume) {
    const auto started = scm.start_service();
    if (started || is_error(started.error(), kErrorServiceAlreadyRunning)) return {Kind::Resumed, {}};
    return failed(scm, started.error());
  }
  const auto stopped = scm.stop_service();
  scm.pause(kStopGrace);
  if (stopped || is_error(stopped.error(), kErrorServiceNotActive)) return {Kind::Suspended, {}};
  return failed(scm, stopped.error());
}

StartMode query_start_mode(ServiceManager& scm) {
  if (!scm.connect(ManagerAccess::Connect)) return StartMode::Unknown;
  // Asks for query rights only; 1060 alone reads as Absent, while a refusal such as 5 gives
  // Unknown.
  if (auto opened = scm.open_service(kServiceName, ServiceAccess::QueryConfig); !opened)
    return is_error(opened.error(), kErrorServiceDoesNotExist) ? StartMode::Absent : StartMode::Unknown;
  const auto type = scm.start_type();
  return type ? start_mode_from_type(*type) : StartMode::Unknown;
}

}  // namespace quorv::guard
