/*
 * Answers the page's console commands by looking the name up in a table and running the matching
 * function against ConsoleServices. Short commands resolve or reject the call before they return.
 * Slower ones move the call into a job, run through run_off_loop or the bounded journal readings,
 * and the job answers it later. Arguments are read before anything is done, so a bad input is
 * rejected without effect. The jobs hold the services by reference, so the services must outlive
 * them.
 */
#include "app/quorv-app/shell/console_commands.hpp"

#include <array>
#include <memory>

#include "app/quorv-app/commands/arguments.hpp"
#include "app/quorv-app/commands/installed_document.hpp"
#include "app/quorv-app/commands/program_list.hpp"
#include "app/quorv-app/commands/start_mode.hpp"

namespace quorv::app {
namespace {

// Reads one input or rejects the call with its text; the body stops there.
#define QUORV_READ(var, expr) \
  auto var = (expr);          \
  if (!var) return call.reject(std::move(var.error()))

// The call moves off the loop with its work and is answered there.
void answer_off_loop(CommandCall& call, ConsoleServices& services,
                     std::function<nlohmann::ordered_json(ConsoleServices&)> work) {
  // The caller's call is emptied here and must not be used afterwards. Shared ownership lets the
  // closure be copied, which a move-only capture would prevent, and keeps the call alive until the
  // work has answered it.
  auto moved = std::make_shared<CommandCall>(std::move(call));
  services.run_off_loop([moved, &services, work = std::move(work)] { moved->resolve(work(services)); });
}

// The guard's program runs inside the job with the option that belongs to the operation. Its
// result is turned into an outcome and sent with resolve, so a failed operation reaches the page
// as an outcome to read and not as a rejection.
void guard_command(CommandCall& call, ConsoleServices& services, GuardOperation operation) {
  answer_off_loop(call, services, [operation](ConsoleServices& s) {
    return outcome_json(guard_outcome(operation, s.guard_elevated(guard_option(operation))));
  });
}

void lister_programmes(CommandCall& call, ConsoleServices& services) {
  call.resolve(programs_json(arrange_programs(services.running_programs())));
}

void quitter_application(CommandCall& call, ConsoleServices& services) {
  services.quit();
  call.resolve(nullptr);
}

void lire_demarrage_console(CommandCall& call, ConsoleServices& services) { call.resolve(services.read_autostart()); }

// The reply is the state read back after the write, not the value that was asked for, so the page
// shows what the system really holds. A failed write is rejected with its own text and nothing is
// read back.
void regler_demarrage_console(CommandCall& call, ConsoleServices& services) {
  Arguments args(call.name(), call.args());
  QUORV_READ(actif, args.boolean("actif"));
  if (auto written = services.write_autostart(*actif); !written) return call.reject(std::move(written.error()));
  call.resolve(services.read_autostart());
}

void lire_demarrage_protection(CommandCall& call, ConsoleServices& services) {
  answer_off_loop(call, services, [](ConsoleServices& s) {
    return nlohmann::ordered_json(start_mode_reply(s.guard_output("--etat-demarrage")));
  });
}

void monter_substrat(CommandCall& call, ConsoleServices& services) {
  guard_command(call, services, GuardOperation::Install);
}

// True maps to Resume and false to Pause; the outcome comes later, from off the loop.
void regler_protection(CommandCall& call, ConsoleServices& services) {
  Arguments args(call.name(), call.args());
  QUORV_READ(avec_windows, args.boolean("avecWindows"));
  guard_command(call, services, *avec_windows ? GuardOperation::Resume : GuardOperation::Pause);
}

void reduire_en_icone(CommandCall& call, ConsoleServices& services) {
  if (auto hidden = services.hide_window(); !hidden) return call.reject(std::move(hidden.error()));
  call.resolve(nullptr);
}

void ouvrir_fenetre(CommandCall& call, ConsoleServices& services) {
  services.show_window();
  call.resolve(nullptr);
}

void prevenir(CommandCall& call, ConsoleServices& services) {
  Arguments args(call.name(), call.args());
  QUORV_READ(titre, args.text("titre"));
  QUORV_READ(texte, args.text("texte"));
  call.resolve(services.notify(*titre, *texte));
}

void nommer_l_icone(CommandCall& call, ConsoleServices& services) {
  Arguments args(call.name(), call.args());
  QUORV_READ(ouvrir, args.text("ouvrir"));
  QUORV_READ(quitter, args.text("quitter"));
  QUORV_READ(arreter, args.text("arreter"));
  // All three texts have been read by now, so a call with one missing is rejected before any tray
  // item is renamed.
  services.name_tray_items({std::move(*ouvrir), std::move(*quitter), std::move(*arreter)});
  call.resolve(nullptr);
}

void lire_document(CommandCall& call, ConsoleServices& services) {
  Arguments args(call.name(), call.args());
  QUORV_READ(nom, args.text("nom"));
  auto text = read_installed_document(*nom, services.program_path());
  if (!text) return call.reject(std::move(text.error()));
  call.resolve(std::move(*text));
}

void lire_mitre(CommandCall& call, ConsoleServices& services) { call.resolve(services.mitre()); }

// The journal is read whole off the loop, so that the page's readings go on
// meanwhile; the readings take turns, since each holds the journal's lines.
// A reading that fails is refused with its reason.
void answer_in_turn(CommandCall& call, ConsoleServices& services, std::function<CommandResult(ConsoleServices&)> work) {
  // The call is moved before a place is known to be free, so from here on both the answer and the
  // refusal must go through moved; the original is empty.
  auto moved = std::make_shared<CommandCall>(std::move(call));
  const bool taken = services.journal_readings().run([moved, &services, work = std::move(work)] {
    CommandResult reply = work(services);
    if (reply)
      moved->resolve(std::move(*reply));
    else
      moved->reject(std::move(reply.error()));
  });
  // A refused job is dropped unrun and will never answer, so the page gets its busy text from
  // here, at once. This pointer still holds the call although the job's copy is gone.
  if (!taken) moved->reject(std::string(kJournalReadingsBusy));
}

void lire_preuve(CommandCall& call, ConsoleServices& services) {
  answer_in_turn(call, services, [](ConsoleServices& s) { return s.evidence(); });
}

// The number of days is checked before a place is asked for, so a bad value never takes a turn. It
// is captured by value because the arguments are gone by the time a waiting job runs.
void lire_rapport(CommandCall& call, ConsoleServices& services) {
  Arguments args(call.name(), call.args());
  QUORV_READ(jours, args.u64("jours"));
  answer_in_turn(call, services, [jours = *jours](ConsoleServices& s) { return s.report(jours); });
}

// The update server may keep the console waiting.
void regarder_maj(CommandCall& call, ConsoleServices& services) {
  answer_off_loop(call, services, [](ConsoleServices& s) { return s.update_check(); });
}

void installer_maj(CommandCall& call, ConsoleServices& services) {
  answer_off_loop(call, services, [](ConsoleServices& s) { return s.install_update(); });
}

#undef QUORV_READ

struct Command {
  std::string_view name;
  void (*run)(CommandCall&, ConsoleServices&);
};

// A new command needs its entry here as well as its function: a name missing from this table makes
// invoke_console_command return false.
constexpr std::array kCommands = {
    Command{"lister_programmes", lister_programmes},
    Command{"quitter_application", quitter_application},
    Command{"lire_demarrage_console", lire_demarrage_console},
    Command{"regler_demarrage_console", regler_demarrage_console},
    Command{"lire_demarrage_protection", lire_demarrage_protection},
    Command{"monter_substrat", monter_substrat},
    Command{"regler_protection", regler_protection},
    Command{"reduire_en_icone", reduire_en_icone},
    Command{"ouvrir_fenetre", ouvrir_fenetre},
    Command{"prevenir", prevenir},
    Command{"nommer_l_icone", nommer_l_icone},
    Command{"lire_document", lire_document},
    Command{"lire_mitre", lire_mitre},
    Command{"lire_preuve", lire_preuve},
    Command{"lire_rapport", lire_rapport},
    Command{"regarder_maj", regarder_maj},
    Command{"installer_maj", installer_maj},
};

}  // namespace

// Compares the name exactly with each entry in turn. True means that the command was found, not
// that it succeeded, since it may have rejected the call. After run the call may have been moved
// away, so the loop returns without reading its name again.
bool invoke_console_command(CommandCall& call, ConsoleServices& services) {
  for (const Command& command : kCommands) {
    if (command.name == call.name()) {
      command.run(call, services);
      return true;
    }
  }
  return false;
}

}  // namespace quorv::app
