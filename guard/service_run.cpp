/*
 * Reports the service's life to its host, and turns a stop control into a flag. The two sides
 * share the run flags: the handler reports stop pending and then raises the request, and the
 * service thread reads that request to know whether the report is still owed. A run that returns
 * has ended in one stopped report, whichever branch it took.
 */
#include "guard/service_run.hpp"

#include <filesystem>
#include <system_error>

namespace quorv::guard {

ServiceStatus service_status(ServiceState state) {
  switch (state) {
    case ServiceState::StartPending: return {state, 0, 10000};
    case ServiceState::Running: return {state, kAcceptStop | kAcceptShutdown, 0};
    case ServiceState::StopPending: return {state, 0, 3000};
    case ServiceState::Stopped: return {state, 0, 0};
  }
  return {ServiceState::Stopped, 0, 0};
}

ServiceStatus another_guard_status() { return service_status(ServiceState::Stopped); }

ServiceStatus failed_status() {
  ServiceStatus status = service_status(ServiceState::Stopped);
  status.win32_exit_code = kErrorServiceSpecific;
  status.service_exit_code = canal::kSubstrateFailureCode;
  return status;
}

void run_service(ServiceHost& host, canal::RunFlags& flags) {
  host.report(service_status(ServiceState::StartPending));
  const RuntimeStart runtime = host.start_runtime();
  if (runtime.outcome == RuntimeStart::Outcome::AlreadyRunning) {
    host.report(another_guard_status());
    return;
  }
  host.report(service_status(ServiceState::Running));

  host.wait_for_stop(flags);
  // A stop from the manager was reported by the handler already.
  if (!flags.service_stop_requested.load()) host.report(service_status(ServiceState::StopPending));

  const auto waiting_since = host.now();
  // A flag already raised costs no sleep; otherwise 2000 ms in steps of 20 ms means about 100
  // sleeps at most.
  while (!flags.substrate_finished.load() && host.now() - waiting_since < kSubstrateFinishWait)
    host.sleep(kSubstrateFinishStep);

  // Read after the wait, so a failure raised while a stop is being carried out still counts.
  if (flags.substrate_failed.load()) {
    host.report(failed_status());
    return;
  }
  if (runtime.marker_path && !runtime.marker_path->empty()) {
    // With an error code, a failed removal does not throw, so the last report is still sent.
    std::error_code ignored;
    std::filesystem::remove(*runtime.marker_path, ignored);
  }
  host.report(service_status(ServiceState::Stopped));
}

void handle_control(std::uint32_t control, canal::RunFlags& flags, ServiceHost* host) {
  if (control != kControlStop && control != kControlShutdown) return;
  // Reported before the flag is raised: once raised, the service thread may
  // report stopped, and a stop pending after that would contradict it.
  if (host != nullptr) host->report(service_status(ServiceState::StopPending));
  flags.request_service_stop();
}

}  // namespace quorv::guard
