/*
 * Settles what earlier runs left in force before the first tick: isolation rules, frozen
 * processes, then consents and the lock kept in the vault. Results worth reporting gather in one
 * StartFacts value, and the start events go out near the end, once the journal has its session,
 * sender and counters. An absent marker folder or vault skips the state that depends on it instead
 * of stopping the set-up.
 */
#include "substrate/setup.hpp"

#include "reactions/frozen_programs.hpp"
#include "responses/consents.hpp"
#include "substrate/shadow_census.hpp"
#include "substrate/start_events.hpp"
#include "substrate/state/familiar.hpp"
#include "substrate/state/fixed_assemblies.hpp"
#include "substrate/state/isolation_lift.hpp"
#include "substrate/state/marker_files.hpp"

namespace quorv::substrate {
namespace {

// An empty path stands for "no folder", so callers test the path and not the optional.
std::filesystem::path in_folder(const std::optional<std::filesystem::path>& folder, const char* name) {
  return folder ? *folder / name : std::filesystem::path();
}

// Without a vault, armed and enforce keep the defaults of IsolationState.
IsolationState isolation_at_start(const SubstrateState& state, const std::optional<std::filesystem::path>& folder) {
  IsolationState isolation;
  isolation.marker = in_folder(folder, "isolement.marque");
  if (state.vault) {
    isolation.armed = state.vault->baseline.response_armed;
    isolation.enforce = state.vault->baseline.response_enforce;
  }
  // The general marker's path is derived from isolation, so the marker must be set first. With no
  // folder nothing is looked up.
  if (!isolation.marker.empty()) isolation.unacknowledged = marker_exists(general_marker_path(isolation));
  return isolation;
}

}  // namespace

void prepare_substrate(Substrate& s, SetupFacts facts, const canal::SubstrateStart& start,
                       SubstratePlatform& platform) {
  build_fixed_assemblies(s.state, s.mesh);
  for (const std::string& name : facts.own_programs)
    if (!is_familiar_program(s.state, name)) remember_program(s.state, name);
  s.state.service_mode = start.service_mode;
  // A service runs in a session of its own, where no input arrives: the console reports presence.
  s.state.console_presence_mode = start.service_mode;
  s.state.own_programs = facts.own_programs;

  StartFacts start_facts;
  // Must precede the lift below, which works on this state and its marker.
  s.state.isolation = isolation_at_start(s.state, facts.marker_folder);
  // Only a start that really lifted a rule says so: failed deletions stay in the marker.
  if (const auto lift = lift_leftover_isolation(s.state.isolation, platform.netsh(), platform.now());
      lift && lift->removed > 0)
    start_facts.isolation_removed = lift->removed;
  first_shadow_census(s, platform);
  // The resume on the next line receives only this state and the platform, so the marker path has
  // to be in place by then.
  s.state.frozen.marker = in_folder(facts.marker_folder, "gel.marque");
  start_facts.resumed = resume_leftover_holds(s.state.frozen, platform);

  if (s.state.vault && s.state.vault->baseline.consents) {
    // A text that cannot be read holds no consent; the next change rewrites it.
    if (auto grants = responses::read_consents(*s.state.vault->baseline.consents)) s.state.grants = std::move(*grants);
  }
  if (s.state.vault && s.state.vault->baseline.verrou)
    write_verrou_node(s.mesh, s.state.verrou.node, *s.state.vault->baseline.verrou);
  s.state.holding.folders = std::move(facts.protected_folders);

  s.state.administrator = facts.administrator;
  s.run_start = platform.now();
  s.loop.previous_tick_start = platform.now();
  s.heartbeat = start.heartbeat;
  s.heartbeat_marker = start.marker_path;

  s.journal.session = std::move(facts.session);
  s.journal.sender = std::move(facts.journal_sender);
  s.journal.counters = std::move(facts.journal_counters);

  start_facts.heartbeat = start.heartbeat;
  start_facts.hardening = start.hardening;
  post_start_events(start_facts, s.state, s.mesh, s.journal, platform);
  // Taken last, so the rate window does not include the time the set-up took.
  s.loop.rate_window_start = platform.now();
}

}  // namespace quorv::substrate
