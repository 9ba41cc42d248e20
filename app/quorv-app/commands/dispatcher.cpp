/*
 * Finds the command that a page call names in a fixed table and runs it on the registered state. A
 * command with inputs reads them in a set order through Arguments and stops at the first bad one
 * with a rejection; only when all are read does it hand a request to the link. It then answers
 * null at once, without waiting for the guard. The exports in the same table are started the same
 * way but answer later, from their own threads. A name outside the table gives false and leaves
 * the call unanswered.
 */
#include "app/quorv-app/commands/dispatcher.hpp"

#include <array>

#include "app/quorv-app/commands/arguments.hpp"
#include "app/quorv-app/commands/export_commands.hpp"
#include "app/quorv-app/commands/state_reply.hpp"

namespace quorv::app {
namespace {

namespace rq = canal::requests;

// Reads one input or rejects the call with its text; the body stops there.
#define QUORV_READ(var, expr) \
  auto var = (expr);          \
  if (!var) return call.reject(std::move(var.error()))

void version(CommandCall& call, RegisteredState&) { call.resolve(std::string(kConsoleVersion)); }

void lire_etat(CommandCall& call,
               RegisteredState& state) {  // The snapshot's members are in byte order of their keys already.
  // The time comes from state.now and not from the clock directly, so the ages in the reply follow
  // whatever clock was registered.
  call.resolve(nlohmann::ordered_json(state_reply(*state.link, state.now())));
}

void repondre(CommandCall& call, RegisteredState& state) {
  Arguments args(call.name(), call.args());
  QUORV_READ(pid, args.u32("pid"));
  QUORV_READ(mine, args.boolean("mine"));
  QUORV_READ(remember, args.boolean("remember"));
  QUORV_READ(password, args.optional_text("motDePasse"));
  link_send_answer(*state.link, *pid, *mine, *remember, std::move(*password));
  // Null tells the page that its inputs were read, not that the request went out: when the
  // outgoing queue is full the request is lost and the answer is the same.
  call.resolve(nullptr);
}

void regler_verrou(CommandCall& call, RegisteredState& state) {
  Arguments args(call.name(), call.args());
  QUORV_READ(ancien, args.optional_text("ancien"));
  QUORV_READ(nouveau, args.optional_text("nouveau"));
  // Both inputs are optional, so a call with neither still queues a request, with both members
  // absent.
  link_send_verrou(*state.link, std::move(*ancien), std::move(*nouveau));
  call.resolve(nullptr);
}

void oublier_accord(CommandCall& call, RegisteredState& state) {
  Arguments args(call.name(), call.args());
  QUORV_READ(key, args.text("key"));
  link_send(*state.link, rq::Forget{std::move(*key)});
  call.resolve(nullptr);
}

void retablir_reseau(CommandCall& call, RegisteredState& state) {
  link_send(*state.link, rq::Restore{});
  call.resolve(nullptr);
}

void arreter_substrat(CommandCall& call, RegisteredState& state) {
  link_send(*state.link, rq::Arret{});
  call.resolve(nullptr);
}

void excepter_programme(CommandCall& call, RegisteredState& state) {
  Arguments args(call.name(), call.args());
  QUORV_READ(pid, args.u32("pid"));
  QUORV_READ(password, args.optional_text("motDePasse"));
  link_send(*state.link, rq::Excepter{*pid, std::move(*password)});
  call.resolve(nullptr);
}

// The settings go to the guard as they are: the guard and the distress
// listener judge the values.
void regler_riposte(CommandCall& call, RegisteredState& state) {
  Arguments args(call.name(), call.args());
  QUORV_READ(armed, args.boolean("armed"));
  QUORV_READ(enforce, args.boolean("enforce"));
  link_send(*state.link, rq::ResponseSetting{*armed, *enforce});
  call.resolve(nullptr);
}

void regler_temoin(CommandCall& call, RegisteredState& state) {
  Arguments args(call.name(), call.args());
  // The only bound is the type's own: 18446744073709551615 passes, while -1 and 2.5 are refused.
  QUORV_READ(jours, args.u64("jours"));
  link_send(*state.link, rq::Temoin{*jours});
  call.resolve(nullptr);
}

void regler_pieges(CommandCall& call, RegisteredState& state) {
  Arguments args(call.name(), call.args());
  QUORV_READ(actifs, args.boolean("actifs"));
  link_send(*state.link, rq::Pieges{*actifs});
  call.resolve(nullptr);
}

void regler_detresse(CommandCall& call, RegisteredState& state) {
  Arguments args(call.name(), call.args());
  QUORV_READ(modifiers, args.u32("modifiers"));
  QUORV_READ(vk, args.u32("vk"));
  link_send(*state.link, rq::DistressCombo{*modifiers, *vk});
  call.resolve(nullptr);
}

#undef QUORV_READ

// Views of literals and plain function pointers let the table be constexpr. A new command must
// have this exact signature, as the exports do.
struct Command {
  std::string_view name;
  void (*run)(CommandCall&, RegisteredState&);
};

// The commands that need only the link or the disk; the console's shell
// answers the ones that act on its window, the system or the guard's program,
// and the exports join this table as they land.
constexpr std::array kCommands = {
    Command{"version", version},
    Command{"repondre", repondre},
    Command{"lire_etat", lire_etat},
    Command{"regler_verrou", regler_verrou},
    Command{"oublier_accord", oublier_accord},
    Command{"retablir_reseau", retablir_reseau},
    Command{"arreter_substrat", arreter_substrat},
    Command{"excepter_programme", excepter_programme},
    Command{"regler_riposte", regler_riposte},
    Command{"regler_temoin", regler_temoin},
    Command{"regler_pieges", regler_pieges},
    Command{"regler_detresse", regler_detresse},
    Command{"exporter_mitre", exporter_mitre},
    Command{"exporter_journal", exporter_journal},
    Command{"exporter_dossier", exporter_dossier},
    Command{"exporter_rapport", exporter_rapport},
};

// Every command name is 7 to 25 bytes long.
constexpr std::size_t kShortestName = 7;
// A name added to the table outside these bounds would be turned away before the search, so the
// bounds must grow with it. The longest one now is excepter_programme, with 18 bytes.
constexpr std::size_t kLongestName = 25;

}  // namespace

bool invoke_dispatcher(CommandCall& call, RegisteredState& state) {
  const std::string_view name = call.name();
  // "lire" has 4 bytes and is turned away here; "version " has 8, passes, and then fails the exact
  // comparison below.
  if (name.size() < kShortestName || name.size() > kLongestName) return false;
  for (const Command& command : kCommands) {
    if (command.name.size() == name.size() && command.name == name) {
      // `name` views the string inside `call`, and an export moves that call away, so neither may
      // be read after this line. The result is true even when the command rejected its inputs.
      command.run(call, state);
      return true;
    }
  }
  return false;
}

std::string command_not_found(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

}  // namespace quorv::app
