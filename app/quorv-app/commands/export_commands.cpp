#include "app/quorv-app/commands/export_commands.hpp"

#include <memory>
#include <system_error>
#include <thread>

#include "app/quorv-app/commands/arguments.hpp"

namespace quorv::app {
namespace {

using Job = std::function<void(CommandCall&)>;

// Runs the job on a new thread with the call. A job that ends on a failure,
// or a thread that cannot start, answers with the cancelled record.
void run_in_background(CommandCall& call, Job job, nlohmann::ordered_json cancelled) {
  auto owned = std::make_shared<CommandCall>(std::move(call));
  try {
    std::thread([owned, job = std::move(job), cancelled] {
      try {
        job(*owned);
      } catch (...) {
        owned->resolve(cancelled);
      }
    }).detach();
  } catch (const std::system_error&) {
    owned->resolve(std::move(cancelled));
  }
}

// Reads one input or rejects the call with its text; the job stops there.
#define QUORV_READ(var, expr) \
  auto var = (expr);          \
  if (!var) return call.reject(std::move(var.error()))

}  // namespace

void exporter_mitre(CommandCall& call, RegisteredState& state) {
  run_in_background(
      call,
      [effects = state.exports](CommandCall& call) {
        Arguments args(call.name(), call.args());
        QUORV_READ(titre, args.text("titre"));
        QUORV_READ(langue, args.text("langue"));
        call.resolve(exports::export_result_json(exports::export_mitre_task(effects, *titre, *langue)));
      },
      exports::export_result_json(exports::cancelled_export()));
}

void exporter_rapport(CommandCall& call, RegisteredState& state) {
  run_in_background(
      call,
      [effects = state.exports](CommandCall& call) {
        Arguments args(call.name(), call.args());
        QUORV_READ(jours, args.u64("jours"));
        QUORV_READ(titre, args.text("titre"));
        QUORV_READ(langue, args.text("langue"));
        call.resolve(exports::export_result_json(exports::export_rapport_task(effects, *titre, *langue, *jours)));
      },
      exports::export_result_json(exports::cancelled_export()));
}

void exporter_journal(CommandCall& call, RegisteredState& state) {
  run_in_background(
      call,
      [effects = state.exports](CommandCall& call) {
        Arguments args(call.name(), call.args());
        QUORV_READ(titre, args.text("titre"));
        QUORV_READ(langue, args.text("langue"));
        call.resolve(exports::export_result_json(exports::export_journal_task(effects, *titre, *langue)));
      },
      exports::export_result_json(exports::cancelled_journal_export()));
}

void exporter_dossier(CommandCall& call, RegisteredState& state) {
  run_in_background(
      call,
      [effects = state.exports](CommandCall& call) {
        Arguments args(call.name(), call.args());
        QUORV_READ(heures, args.u64("heures"));
        QUORV_READ(titre, args.text("titre"));
        QUORV_READ(langue, args.text("langue"));
        // Taken before the dialog, so the time spent choosing does not move the window.
        const auto window_start = exports::dossier_window_start(*heures, effects.now_ms());
        call.resolve(exports::export_result_json(exports::export_dossier_task(effects, window_start, *titre, *langue)));
      },
      exports::export_result_json(exports::cancelled_export()));
}

#undef QUORV_READ

}  // namespace quorv::app
