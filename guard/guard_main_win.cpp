#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "canal/run_flags.hpp"
#include "canal/stop_event.hpp"
#include "guard/console.hpp"
#include "guard/guard_main.hpp"
#include "guard/identity.hpp"
#include "guard/mitre_printout.hpp"
#include "guard/options.hpp"
#include "guard/output.hpp"
#include "guard/probe.hpp"
#include "guard/runtime.hpp"
#include "guard/service.hpp"
#include "guard/service_control.hpp"
#include "guard/service_run.hpp"
#include "guard/start_origin.hpp"
#include "journal/bilan.hpp"
#include "journal/verify_tool.hpp"
#include "organs/console_user.hpp"
#include "organs/trap_list.hpp"
#include "sys/app_user_model.hpp"
#include "sys/error_text.hpp"
#include "sys/utf.hpp"

namespace quorv::guard {
namespace {

// The arguments after the program path, split by the platform's usual rules.
std::vector<std::string> command_line_arguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; argv != nullptr && i < count; ++i) args.push_back(sys::narrow(argv[i]));
  LocalFree(argv);
  return args;
}

int print_service_outcome(ServiceCommand command, const ServiceOutcome& outcome) {
  print_out(service_result_text(outcome));
  return service_exit_code(command, outcome);
}

int run_tool(const SelectedOption& selected) {
  switch (selected.option) {
    case Option::Version: print_out("Quorvane " + std::string(kProgramVersion)); return 0;
    case Option::Infos:
      print_out("nom=" + std::string(kServiceName));
      print_out("libelle=" + std::string(kServiceDisplayName));
      print_out("description=" + std::string(kServiceDescription));
      return 0;
    case Option::Installe:
      return print_service_outcome(ServiceCommand::Install, install_service(*system_service_manager()));
    case Option::Retire: {
      const ServiceOutcome outcome = remove_service(*system_service_manager());
      const int code = print_service_outcome(ServiceCommand::Remove, outcome);
      using Kind = ServiceOutcome::Kind;
      if (outcome.kind != Kind::Removed && outcome.kind != Kind::NotInstalled) return code;
      // The service is gone: the trap files it planted follow, by the list it
      // kept.
      if (const auto system_root = organs::environment_folder(L"SystemRoot"))
        print_out("pieges retires : " +
                  std::to_string(organs::remove_listed_traps(organs::service_trap_list_path(*system_root))));
      // And the console's toast registration of the user who removes it.
      if (const auto removed = sys::remove_app_user_model_id(sys::kConsoleAppUserModelId); !removed)
        print_err("inscription des notifications : " + removed.error());
      return code;
    }
    case Option::Verify: {
      std::ostringstream out;
      const int code =
          journal::run_verify_tool(verify_folder(selected), verify_language(selected), kProgramVersion, out);
      print_out_text(out.str());
      return code;
    }
    case Option::EtatDemarrage: print_out(start_mode_word(query_start_mode(*system_service_manager()))); return 0;
    case Option::Suspend:
      return print_service_outcome(ServiceCommand::Suspend, set_service_start(*system_service_manager(), false));
    case Option::Reprend:
      return print_service_outcome(ServiceCommand::Resume, set_service_start(*system_service_manager(), true));
    case Option::Sonde: return run_probe();
    case Option::Bilan: {
      std::ostringstream out;
      const int code = journal::run_bilan_tool(bilan_count(selected), out);
      print_out_text(out.str());
      return code;
    }
    case Option::Arrete:
      switch (canal::signal_stop_event()) {
        case canal::StopRequest::Sent: print_out("Arret demande a tous les substrats du poste."); return 0;
        case canal::StopRequest::NoSubstrate: print_out("Aucun substrat ne veille sur ce poste."); return 0;
        case canal::StopRequest::Refused:
          print_out("Arret refuse : seuls l'administrateur et le systeme peuvent arreter le substrat.");
          return 1;
        case canal::StopRequest::Foreign:
          print_out(
              "Arret sans effet : l'evenement d'arret vient d'un autre programme ; le substrat l'ignore et ne s'arrete "
              "pas.");
          print_out("Pour l'arreter : le bouton de la console, ou Stop-Service QuorvaneCore.");
          return 1;
      }
      return 1;
    case Option::Mitre:
      print_out_text(mitre_printout(textes::text_catalogue(), mitre_language(selected), kProgramVersion));
      return 0;
  }
  return 1;
}

// Runs until the loop ends, then ends the process with it: a process left
// behind would hold the machine's one guard place and keep answering the
// console with a snapshot that no longer moves.
[[noreturn]] void console_mode() {
  print_out("Quorvane - substrat (hors service)");
  const RuntimeStart runtime = start_runtime(false);
  if (runtime.outcome == RuntimeStart::Outcome::AlreadyRunning) ExitProcess(0);
  print_out("le substrat veille. Ctrl+C pour l'arreter.");
  // The process lives as long as the substrate, and its exit code tells a stop
  // from a failure, as the service's report does.
  canal::RunFlags& flags = canal::run_flags();
  flags.wait_for_substrate_end();
  if (flags.substrate_failed.load()) ExitProcess(canal::kSubstrateFailureCode);
  // A stop asked for, as a service's: the next start reads it as clean. After
  // a failure the marker stays, and the next start reads an interrupted watch.
  if (runtime.marker_path && !runtime.marker_path->empty()) {
    std::error_code ignored;
    std::filesystem::remove(*runtime.marker_path, ignored);
  }
  print_out("le substrat s'est arrete.");
  ExitProcess(0);
}

}  // namespace

int guard_main() {
  const std::vector<std::string> args = command_line_arguments();
  const ConsoleOwnership ownership = prepare_console(args);
  if (const auto selected = select_option(args)) exit_after_pause(ownership, run_tool(*selected));

  // By hand, the dispatcher would refuse anyway; some systems take seconds to.
  if (!may_be_started_as_service(parent_process_image(), system_folder())) console_mode();

  std::wstring service_name(kServiceName.begin(), kServiceName.end());
  SERVICE_TABLE_ENTRYW table[] = {{service_name.data(), service_main}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return 0;
  const DWORD error = GetLastError();
  // 1063: not started by the service manager, the usual way into console mode.
  if ((error & 0xFFFF) != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
    print_err("gestionnaire de services : " + sys::system_message(error));
  console_mode();
}

}  // namespace quorv::guard
