#pragma once
// The command-line service commands: install, remove, suspend, resume and the
// start mode. Each reports exactly one outcome.
#include "guard/service_manager.hpp"
#include "guard/service_outcome.hpp"

namespace quorv::guard {

// Creates the service to start with Windows (or finds it in place), sets its
// description and restarts after failures, and starts it.
ServiceOutcome install_service(ServiceManager& scm);

// Stops and deletes the service.
ServiceOutcome remove_service(ServiceManager& scm);

// Resuming: starts with Windows again and starts now. Suspending: starts only
// on demand and stops now.
ServiceOutcome set_service_start(ServiceManager& scm, bool resume);

StartMode query_start_mode(ServiceManager& scm);

}  // namespace quorv::guard
