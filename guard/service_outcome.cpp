/*
 * Turns results of the service commands into what the tool shows: outcomes into French lines and
 * exit codes, system errors into outcomes, and start types into modes and their words. The
 * functions keep no state, so each result depends on its arguments alone.
 */
#include "guard/service_outcome.hpp"

namespace quorv::guard {

std::string service_result_text(const ServiceOutcome& outcome) {
  using Kind = ServiceOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Installed: return "service installe et demarre";
    case Kind::AlreadyInstalled: return "service deja en place";
    case Kind::Removed: return "service arrete et retire";
    case Kind::Suspended: return "protection arretee ; elle ne redemarrera pas avec Windows";
    case Kind::Resumed: return "protection reprise ; elle redemarre avec Windows";
    case Kind::NotInstalled: return "aucun service a retirer";
    case Kind::AdminRequired: return "droits d'administrateur necessaires";
    case Kind::Refused: return "refus du systeme : " + outcome.system_text;
    case Kind::UnprotectedFolder:
      return "installation refusee : des utilisateurs non administrateurs peuvent modifier le dossier du programme ; "
             "installez depuis un dossier protege, comme Program Files";
  }
  // Reached only if kind holds a value outside the enumeration, since every named kind returns
  // above.
  return "refus du systeme : " + outcome.system_text;
}

ServiceOutcome failure_outcome(std::uint32_t code, std::string system_text, bool missing_means_not_installed) {
  using Kind = ServiceOutcome::Kind;
  // Compares the low 16 bits, so 0x80070005 counts as 5. The system's text is dropped here and on
  // the next line, and kept for Refused alone.
  if (is_error(code, kErrorAccessDenied)) return {Kind::AdminRequired, {}};
  if (missing_means_not_installed && is_error(code, kErrorServiceDoesNotExist)) return {Kind::NotInstalled, {}};
  return {Kind::Refused, std::move(system_text)};
}

int service_exit_code(ServiceCommand command, const ServiceOutcome& outcome) {
  using Kind = ServiceOutcome::Kind;
  // Stays false for any pairing not listed, so the code is then 1. Removing a missing service
  // succeeds because the service is gone either way, while suspending or resuming one does not.
  bool success = false;
  switch (command) {
    case ServiceCommand::Install:
      success = outcome.kind == Kind::Installed || outcome.kind == Kind::AlreadyInstalled;
      break;
    case ServiceCommand::Remove: success = outcome.kind == Kind::Removed || outcome.kind == Kind::NotInstalled; break;
    case ServiceCommand::Suspend: success = outcome.kind == Kind::Suspended; break;
    case ServiceCommand::Resume: success = outcome.kind == Kind::Resumed; break;
  }
  return success ? 0 : 1;
}

// Never gives Absent: that mode comes from query_start_mode when the service does not exist.
StartMode start_mode_from_type(std::uint32_t start_type) {
  switch (start_type) {
    case 2: return StartMode::WithWindows;
    case 3: return StartMode::OnDemand;
    case 4: return StartMode::Disabled;
    default: return StartMode::Unknown;
  }
}

std::string_view start_mode_word(StartMode mode) {
  switch (mode) {
    case StartMode::WithWindows: return "avec-windows";
    case StartMode::OnDemand: return "a-la-demande";
    case StartMode::Disabled: return "interdit";
    case StartMode::Absent: return "absent";
    case StartMode::Unknown: return "inconnu";
  }
  return "inconnu";
}

}  // namespace quorv::guard
