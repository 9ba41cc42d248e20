/*
 * Decides once per tick whether firewall rules block the network, for which programs and for how
 * long. The round's suspect events become signals that excite the mesh, and the gate's answer
 * leads to a notice, a simulated cut or a real one through netsh. Alert times and notice cooldowns
 * last between ticks in cut_watch; the rules in force, their deadline and limits last in
 * isolation. Signals are read and cooldowns counted before notices are given, and expiry is
 * checked last, so a cut extended in this tick is not lifted by its old deadline.
 */
#include "reactions/network_cut.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reactions/frozen_programs.hpp"
#include "reactions/holds.hpp"
#include "reactions/witness_mode.hpp"
#include "responses/held_table.hpp"
#include "responses/isolation_rules.hpp"
#include "substrate/state/doubt.hpp"
#include "substrate/state/fixed_assemblies.hpp"
#include "substrate/state/isolation_lift.hpp"
#include "substrate/state/marker_files.hpp"

namespace quorv::substrate {
namespace {

// Only these organs put a sensor on alert.
constexpr std::array<std::string_view, 5> kAlertOrgans = {"canari", "leurre", "crochet", "fichiers", "hypothese"};

struct CutSignals {
  bool conclusion = false;  // a distress press this round
  // Counts distinct organs, not events: five suspect events from one organ make it 1.
  std::uint64_t on_alert = 0;
  bool resonant = false;
  bool at_keyboard = false;
};

struct CutTarget {
  RulePair pair;
  std::optional<std::string> program;
};

// Stops at zero, since the unsigned counter would wrap. A false condition freezes the cooldown,
// which keeps a notice from coming back while the situation it reported goes on.
void count_down(std::uint32_t& cooldown, bool when = true) {
  if (when && cooldown > 0) --cooldown;
}

// A notice whose cooldown has run out is given, and the cooldown starts again.
bool notice_due(std::uint32_t& cooldown) {
  if (cooldown != 0) return false;
  // Callers count down before asking, so a notice given at tick t can come back at t + 3600 at the
  // earliest.
  cooldown = kCutNoticeTicks;
  return true;
}

void riposte(JournalState& journal, const CutMoment& m, std::string_view key, std::uint8_t verdict,
             std::uint64_t count) {
  journal_event(journal, riposte_event(m.tick, key, verdict, count));
}

CutSignals read_signals(SubstrateState& state, const Mesh& mesh, Instant now) {
  CutSignals signals;
  // The table outlives the round and keeps each organ's last suspect event, so two organs heard 20
  // s apart still count as 2.
  auto& alerts = state.cut_watch.capteurs_en_alerte;
  for (const canal::InboxEvent& event : state.round_events) {
    if (event.verdict != canal::kSuspect) continue;
    if (event.owner == "detresse") signals.conclusion = true;
    const auto organ = std::ranges::find(kAlertOrgans, event.owner);
    if (organ != kAlertOrgans.end()) alerts[*organ] = now;
  }
  std::erase_if(alerts, [&](const auto& entry) { return now - entry.second > kAlertWindow; });
  signals.on_alert = alerts.size();
  signals.resonant = std::ranges::any_of(hypothesis_readings(state.hypotheses, mesh),
                                         [](const HypothesisReading& reading) { return reading.resonant; });
  signals.at_keyboard = state.round.perception.presence.present();
  return signals;
}

// The programs asked about this round with a known executable, each once;
// the whole machine when none has one.
std::vector<CutTarget> cut_targets(const std::vector<Question>& questions) {
  std::vector<CutTarget> targets;
  for (const Question& question : questions) {
    if (!question.exe) continue;
    const responses::RuleNames names = responses::isolation_rule_names(responses::safe_rule_label(question.name));
    CutTarget target{{names.outbound, names.inbound}, question.exe};
    const bool listed = std::ranges::any_of(
        targets, [&](const CutTarget& t) { return t.pair == target.pair && t.program == target.program; });
    if (!listed) targets.push_back(std::move(target));
  }
  if (targets.empty())
    targets.push_back(
        {{std::string(responses::kOutboundRuleBase), std::string(responses::kInboundRuleBase)}, std::nullopt});
  return targets;
}

// Sets the deadline afresh instead of adding to it, so it stays 120 s after the latest call. The
// machine limit caps it: 290 s into a machine-wide cut the deadline becomes 300 s, not 410 s.
void extend_cut(IsolationState& isolation, Instant now) {
  Instant deadline = now + kCutLength;
  if (isolation.machine_limit) deadline = std::min(deadline, *isolation.machine_limit);
  isolation.deadline = deadline;
}

// Adds the targets' rules in order; at the first refusal the rules this
// attempt added are deleted again, unless netsh did not run at all: then they
// stay listed in force, lifted when the retry deadline passes like the rest.
// Rules left from before (a lift that failed) stay listed in force throughout.
bool add_cut_rules(IsolationState& isolation, const std::vector<CutTarget>& targets, responses::NetshRunner& netsh,
                   Instant now) {
  const std::vector<RulePair> earlier = isolation.rules;
  for (const CutTarget& target : targets)
    if (std::ranges::find(isolation.rules, target.pair) == isolation.rules.end())
      isolation.rules.push_back(target.pair);
  remember_own_rules(isolation);
  // The marker first: a run killed in the middle still leaves what it added
  // named.
  save_isolation_marker(isolation);
  isolation.last_rule_change = now;

  std::vector<RulePair> attempted;
  for (const CutTarget& target : targets) {
    // Listed before the run, because the outbound rule may have gone in although the inbound one
    // was refused: the failing pair has to be rolled back too.
    attempted.push_back(target.pair);
    const auto added = responses::apply_isolation(netsh, target.pair.outbound, target.pair.inbound, target.program);
    if (added) continue;
    isolation.netsh_stalled = added.error().kind == responses::NetshFailure::Kind::NotRun;
    if (!isolation.netsh_stalled) {
      IsolationLift rollback;
      std::string ignored;
      isolation.rules = earlier;
      // The pairs handed back are those not deleted; they return to the list so that the marker
      // still names them.
      for (RulePair& pair : delete_rule_pairs(attempted, netsh, rollback, ignored))
        isolation.rules.push_back(std::move(pair));
      save_isolation_marker(isolation);
      // The rollback runs netsh as well; if that did not run, cut() has to wait just as after a
      // stalled add.
      isolation.netsh_stalled = rollback.netsh_not_run;
    }
    isolation.status = IsolationStatus::Failed;
    isolation.error = added.error().text;
    isolation.machine_wide = false;
    // cut_expired() needs a deadline to act on, or the leftover rules would get no timed lift. One
    // already set is kept.
    if (!isolation.rules.empty() && !isolation.deadline) isolation.deadline = now + kLiftRetryDelay;
    return false;
  }
  return true;
}

void cut(SubstrateState& state, JournalState& journal, SubstratePlatform& platform, const CutMoment& m,
         const CutSignals& signals, bool gate_open) {
  IsolationState& isolation = state.isolation;
  const bool isolated = isolation.status == IsolationStatus::Isolated;
  // Resonance can prolong a cut but not start one; starting takes an open gate.
  if (isolated && (gate_open || signals.resonant)) {
    extend_cut(isolation, m.now);
    return;
  }
  // A cut in force keeps its first targets: programs asked about later are not added to it.
  if (!gate_open || isolated) return;
  // After a stalled run no new attempt is made until the retry deadline has passed. A plain
  // refusal leaves netsh_stalled false and is tried again on the next open tick.
  if (isolation.netsh_stalled && isolation.deadline && m.now <= *isolation.deadline) return;

  const std::vector<CutTarget> targets = cut_targets(state.round.round_questions);
  const bool machine_wide = !targets.front().program;
  const std::uint64_t commands = 2 * targets.size();
  // An unacknowledged machine-wide cut bars only another machine-wide one; cuts of named programs
  // still go through.
  if (!isolation.armed || !isolation.enforce || (machine_wide && isolation.unacknowledged)) {
    if (notice_due(state.cut_watch.cooldowns.simulation))
      riposte(journal, m, "event.isolation_simulated", canal::kNotice, commands);
    return;
  }
  if (!add_cut_rules(isolation, targets, platform.netsh(), m.now)) return;

  isolation.status = IsolationStatus::Isolated;
  isolation.error.clear();
  isolation.netsh_stalled = false;
  isolation.machine_wide = machine_wide;
  if (machine_wide) {
    if (!isolation.machine_limit) isolation.machine_limit = m.now + kMachineCutLimit;
    // Flag and marker outlive the cut itself: both stay until network_cut_step() sees the user at
    // the keyboard.
    write_marker(general_marker_path(isolation), "non acquittee\n");
    isolation.unacknowledged = true;
  }
  extend_cut(isolation, m.now);
  if (machine_wide) riposte(journal, m, "event.cut_machine_wide", canal::kSuspect, signals.on_alert);
  riposte(journal, m, "event.isolation_cut", canal::kSuspect, commands);
}

canal::InboxEvent cut_event(const CutMoment& m, std::string_view key, std::string_view owner, std::string message,
                            std::string detail, float weight) {
  canal::InboxEvent event;
  event.message = std::move(message);
  event.detail = std::move(detail);
  event.owner = owner;
  event.key = key;
  event.tick = m.tick;
  event.weight = weight;
  event.verdict = canal::kNotice;
  return event;
}

// Nobody can answer a question without a console: a hold two minutes old is
// released.
void lift_unwitnessed_holds(SubstrateState& state, JournalState& journal, const CutMoment& m) {
  for (const responses::LiftedHold& hold : responses::split_aged_120s(state.holding.holds, m.now_ms)) {
    end_hold(state.holding, hold.pid);
    unfreeze_process(state.frozen, hold.pid);
    journal_event(journal, cut_event(m, "event.hold_lifted_unwitnessed", "riposte", hold.name, hold.name, 0.4f));
  }
}

// Also true once the retry deadline of a failed add or lift has passed, which is how leftover
// rules get another lift.
bool cut_expired(const IsolationState& isolation, Instant now) {
  return (isolation.deadline && now > *isolation.deadline) ||
         (isolation.machine_limit && now > *isolation.machine_limit);
}

}  // namespace

void network_cut_step(SubstrateState& state, Mesh& mesh, JournalState& journal, SubstratePlatform& platform,
                      const CutMoment& m) {
  IsolationState& isolation = state.isolation;
  CutCooldowns& cooldowns = state.cut_watch.cooldowns;
  const CutSignals signals = read_signals(state, mesh, m.now);
  // Comes before cut(), so that with the user back a machine-wide cut is possible again in this
  // same tick.
  if (signals.at_keyboard && isolation.unacknowledged) {
    delete_marker(general_marker_path(isolation));
    isolation.unacknowledged = false;
  }
  const bool gate_open =
      excite_cut_signals(state, mesh, signals.conclusion, signals.on_alert >= 2, signals.resonant, signals.at_keyboard);
  const bool witness = witness_mode(state, m.now_ms);
  count_down(cooldowns.gate_check);
  // Runs down only while no organ is on alert or the gate is open, so a lasting alert is told
  // once, not every 3600 ticks.
  count_down(cooldowns.withheld, signals.on_alert == 0 || gate_open);
  count_down(cooldowns.witness, witness);
  count_down(cooldowns.simulation);
  count_down(cooldowns.unseen_alert, !signals.resonant || m.console_recent);

  // The gate is also checked against the plain rule it was built to follow.
  const bool rule = signals.conclusion || (!signals.at_keyboard && (signals.on_alert >= 2 || signals.resonant));
  // notice_due() stands last because it restarts the cooldown when it says yes; asked first, it
  // would use up the notice with nothing to report.
  if (rule != gate_open && notice_due(cooldowns.gate_check))
    riposte(journal, m, gate_open ? "event.gate_opened_early" : "event.gate_still_closed", canal::kNotice,
            signals.on_alert);

  if (signals.on_alert > 0 && !gate_open && notice_due(cooldowns.withheld))
    riposte(journal, m, signals.at_keyboard ? "event.cut_withheld_present" : "event.cut_withheld_alone", canal::kNotice,
            signals.on_alert);

  if (witness) {
    if (gate_open && notice_due(cooldowns.witness))
      riposte(journal, m, "event.witness_would_cut", canal::kSuspect, signals.on_alert);
  } else if (!state.holding.waking.may_hold && isolation.status != IsolationStatus::Isolated) {
    // Waking withholds new cuts only: with one in force, the branch below runs instead and can
    // still extend it.
    count_down(cooldowns.waking);
    if (gate_open && notice_due(cooldowns.waking))
      riposte(journal, m, "event.cut_withheld_waking", canal::kNotice, signals.on_alert);
  } else {
    cut(state, journal, platform, m, signals, gate_open);
  }

  if (signals.resonant && !m.console_recent && notice_due(cooldowns.unseen_alert))
    journal_event(journal, cut_event(m, "event.alert_unseen", "substrat", "alerte en cours sans console pour la voir",
                                     m.console_connected ? "figee" : "fermee", 0.6f));
  if (!m.console_recent) lift_unwitnessed_holds(state, journal, m);

  // Runs in witness mode and while waking too, so a cut in force still ends on time there.
  if (cut_expired(isolation, m.now)) {
    const IsolationLift lift = lift_isolation(isolation, platform.netsh(), m.now);
    if (lift.removed > 0) riposte(journal, m, "event.isolation_restored", canal::kNormal, lift.removed);
  }
}

// Ignores gate and deadline. Rules that could not be deleted stay listed, and the expiry check in
// network_cut_step() tries them again.
void restore_network(IsolationState& isolation, JournalState& journal, SubstratePlatform& platform,
                     std::uint64_t tick) {
  const IsolationLift lift = lift_isolation(isolation, platform.netsh(), platform.now());
  if (lift.removed > 0)
    journal_event(journal, riposte_event(tick, "event.isolation_restored", canal::kNormal, lift.removed));
}

}  // namespace quorv::substrate
