/*
 * Drains the console's requests once per call and applies them to the substrate. Plain answers go
 * straight to a per-tick list, while answers to remember and exceptions pass through the lock
 * first and join that tick's lists once granted, at once or in a later tick. Answers then end
 * holds by resuming or terminating the program, and the remaining gestures change settings, traps,
 * network or consents. A settings change is made in memory, journalled, then saved, and the hold
 * upkeep closes the pass.
 */
#include "reactions/gestures.hpp"

#include <algorithm>
#include <bit>

#include "organs/key_labels.hpp"
#include "perception/file_bursts.hpp"
#include "reactions/frozen_programs.hpp"
#include "reactions/holds.hpp"
#include "reactions/network_cut.hpp"
#include "reactions/shadow_restore.hpp"
#include "reactions/verrou_lock.hpp"
#include "responses/consents.hpp"
#include "substrate/state/familiar.hpp"
#include "substrate/state/settings_keeping.hpp"
#include "substrate/state/substrate.hpp"

namespace quorv::substrate {
namespace {

// One verdict on a held program. The remember flag is true only for an answer that came back
// granted from the lock.
struct AnswerToApply {
  std::uint32_t pid = 0;
  bool mine = false;
  bool remember = false;
};

// Lives for one call of apply_console_gestures: collecting requests and applying lock results fill
// the lists, and the later steps consume them.
struct TickGestures {
  std::vector<AnswerToApply> answers;
  std::vector<AnswerToApply> granted_answers;
  std::vector<std::uint32_t> approved_exceptions;
};

// A setting is the user's explicit choice: it reaches the file at once, so a
// stop before the next periodic save cannot lose it. Called after the change
// is journalled, so that a failure to keep it follows the change.
void save_settings_now(Substrate& s, SubstratePlatform& platform) {
  keep_settings(s.state, s.journal, platform, s.mesh.tick, SaveCause::change);
}

void save_consents_now(Substrate& s, SubstratePlatform& platform) {
  // Has to precede the save, which would otherwise keep the former consents text.
  store_consents(s);
  save_settings_now(s, platform);
}

std::optional<sys::SecretText> take_password(std::optional<std::string>& text) {
  // An absent password stays absent, so the lock job can tell it from an empty one.
  if (!text) return std::nullopt;
  return sys::SecretText::take(*text);
}

std::string file_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  // Accepts both separators: "C:\a\b.exe" gives "b.exe", and a path without one is returned whole.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The files a held program wrote: those kept when it was held, and any its
// burst record gained from trace events that arrived after.
std::vector<std::string> files_to_restore(const SubstrateState& state, std::uint32_t pid) {
  std::vector<std::string> paths = files_written_by(state, pid);
  if (const auto kept = state.holding.written_paths.find(pid); kept != state.holding.written_paths.end())
    paths.insert(paths.end(), kept->second.begin(), kept->second.end());
  // Sorting is what lets unique drop duplicates, since it compares neighbours only: b, a from the
  // burst and a, c from the hold become a, b, c, and each file is restored once.
  std::ranges::sort(paths);
  paths.erase(std::ranges::unique(paths).begin(), paths.end());
  return paths;
}

// Lock outcomes, the lock request and the password-bearing gestures; the
// immediate and collected results in the order they came.
std::vector<LockOutcome> lock_results(Substrate& s, canal::SharedState& shared, std::uint64_t now_ms,
                                      TickGestures& tick) {
  VerrouState& lock = s.state.verrou;
  const auto& vault = s.state.vault;
  // A copy of the lock record as it stands on entry. Changes are applied later by
  // apply_lock_result, so each submission below is given this same record.
  const std::optional<std::string> record = vault ? vault->baseline.verrou : std::nullopt;
  std::vector<LockOutcome> results;
  // An empty outcome means there is nothing to report now, so it is dropped.
  const auto keep = [&](std::optional<LockOutcome> outcome) {
    if (outcome) results.push_back(std::move(*outcome));
  };
  // Collected before anything is submitted, so the outcome of an earlier job comes ahead of this
  // tick's.
  keep(collect_verrou_outcome(lock, s.mesh, now_ms, vault.has_value()));
  if (auto request = shared.take_verrou())
    keep(submit_verrou_change(lock, s.mesh, record, now_ms, std::move(*request)));
  for (canal::AnswerDeposit& answer : shared.take_answers()) {
    std::optional<sys::SecretText> password = take_password(answer.mot_de_passe);
    if (!answer.remember) {
      // Without remember the answer skips the lock and is applied this tick, whether or not a
      // password came with it.
      tick.answers.push_back({answer.pid, !answer.not_mine, false});
      continue;
    }
    keep(submit_verrou_job(lock, s.mesh, record, now_ms, state::AnswerPayload{answer.pid, !answer.not_mine},
                           std::move(password)));
  }
  for (canal::ExceptionDeposit& exception : shared.take_exceptions())
    keep(submit_verrou_job(lock, s.mesh, record, now_ms, state::ExceptionPayload{exception.pid},
                           take_password(exception.mot_de_passe)));
  return results;
}

void apply_lock_result(Substrate& s, SubstratePlatform& platform, LockOutcome& result, TickGestures& tick) {
  if (auto* granted = std::get_if<Granted>(&result)) {
    // Remember is set to true here because lock_results submits no other kind of answer.
    if (const auto* answer = std::get_if<state::AnswerPayload>(&granted->payload))
      tick.granted_answers.push_back({answer->pid, answer->mine, true});
    else
      tick.approved_exceptions.push_back(std::get<state::ExceptionPayload>(granted->payload).pid);
  } else if (auto* changed = std::get_if<Changed>(&result)) {
    // Collected only when a settings record exists to keep it.
    s.state.vault->baseline.verrou = changed->record;
    sync_verrou_node(s.state.verrou, s.mesh, changed->record);
    // Without an earlier record the lock was set; with one, a new record means it was changed and
    // an empty one that it was removed.
    const std::string_view key = !changed->had_record ? "event.verrou_set"
                                 : changed->record    ? "event.verrou_changed"
                                                      : "event.verrou_removed";
    journal_response(s.journal, s.mesh.tick, key, canal::kNotice, "");
    save_settings_now(s, platform);
  } else if (const auto* refused = std::get_if<Refused>(&result)) {
    journal_response(s.journal, s.mesh.tick, "event.verrou_wrong", canal::kSuspect, std::to_string(refused->failures));
    // A refusal that also starts a wait makes two entries: 3 failures and 30 seconds give "3",
    // then "30".
    if (refused->seconds > 0)
      journal_response(s.journal, s.mesh.tick, "event.verrou_locked", canal::kSuspect,
                       std::to_string(refused->seconds));
  } else if (std::get<Declined>(result).key == "event.verrou_failed") {
    // Other declined keys leave no entry. A new kind of outcome needs its own branch above,
    // because std::get throws on it here.
    journal_response(s.journal, s.mesh.tick, "event.verrou_failed", canal::kNotice, "");
  }
}

// Settles one question. A program that has already exited only needs its files restored when
// disowned; a living one is terminated and its files restored, or else resumed, with its identity
// remembered first if asked.
void apply_answer(Substrate& s, SubstratePlatform& platform, const AnswerToApply& answer) {
  SubstrateState& state = s.state;
  HoldState& holding = state.holding;
  if (!responses::is_held(holding.holds, answer.pid)) return;  // answered, exited or released meanwhile
  const auto frozen_name = state.frozen.programs.find(answer.pid);
  // Copied now, because terminating or unfreezing erases the entry this iterator points to.
  const std::string name = frozen_name == state.frozen.programs.end() ? "?" : frozen_name->second;
  // A program that exited while held: the upkeep forgets it. What it wrote is
  // still known, so "not mine" still restores its files.
  if (const auto held = state.frozen.processes.find(answer.pid);
      held != state.frozen.processes.end() && !held->second->alive()) {
    if (answer.mine) return;
    // Gathered before end_hold, because part of the list is kept in the hold state itself.
    const std::vector<std::string> written = files_to_restore(state, answer.pid);
    end_hold(holding, answer.pid);
    restore_written_files(s, platform, written);
    journal_response(s.journal, s.mesh.tick, "event.ended_before_answer", canal::kSuspect, name);
    return;
  }

  if (!answer.mine) {
    // A hold without a frozen program leaves nothing to terminate, so the question is closed and
    // the failure journalled.
    if (!state.frozen.programs.contains(answer.pid)) {
      end_hold(holding, answer.pid);
      journal_response(s.journal, s.mesh.tick, "event.terminate_failed", canal::kSuspect, name);
      return;
    }
    if (!terminate_frozen(state.frozen, answer.pid)) {
      // Still held and suspended, its question still offered.
      journal_response(s.journal, s.mesh.tick, "event.terminate_failed", canal::kSuspect, name);
      return;
    }
    const std::vector<std::string> written = files_to_restore(state, answer.pid);
    end_hold(holding, answer.pid);
    // Only once the program has exited: nothing it does can undo the restore.
    restore_written_files(s, platform, written);
    journal_response(s.journal, s.mesh.tick, "event.terminated_by_user", canal::kSuspect, name);
    return;
  }

  const auto identity = holding.pending_identities.find(answer.pid);
  if (answer.remember && identity != holding.pending_identities.end()) {
    // Copies the pending pair, so moving the identity into the grants leaves the pending entry
    // intact.
    auto [program, program_name] = identity->second;
    // When nothing is remembered, no entry or save is made, but the program is still released
    // below.
    if (responses::remember_identity(state.grants, std::move(program), program_name)) {
      journal_response(s.journal, s.mesh.tick, "event.consent_remembered", canal::kNormal, program_name);
      save_consents_now(s, platform);
    }
  }
  end_hold(holding, answer.pid);
  unfreeze_process(state.frozen, answer.pid);
  remember_pid_name(state, answer.pid, name);
  journal_response(s.journal, s.mesh.tick, "event.released_by_user", canal::kNormal, name);
}

void apply_response_setting(Substrate& s, SubstratePlatform& platform, const canal::ResponseSetting& setting) {
  // The live state is set with or without a vault; the record is what carries the choice into the
  // save.
  s.state.isolation.armed = setting.armed;
  s.state.isolation.enforce = setting.enforce;
  if (s.state.vault) {
    s.state.vault->baseline.response_armed = setting.armed;
    s.state.vault->baseline.response_enforce = setting.enforce;
  }
  // Disarmed wins over enforce: armed false with enforce true is journalled as disarmed, and
  // simulating needs armed without enforce.
  const std::string_view key = !setting.armed    ? "event.response_disarmed"
                               : setting.enforce ? "event.response_armed"
                                                 : "event.response_simulating";
  journal_response(s.journal, s.mesh.tick, key, canal::kNotice, "");
  save_settings_now(s, platform);
}

void apply_temoin(Substrate& s, SubstratePlatform& platform, std::uint64_t days) {
  if (s.state.vault) {
    auto& end = s.state.vault->baseline.temoin_fin_ms;
    // Counts from now, so starting again replaces the previous end instead of extending it: 3 days
    // sets it 259,200,000 ms ahead. Zero days clears it.
    end = days > 0 ? std::optional(platform.unix_ms() + days * 86'400'000) : std::nullopt;
  }
  if (days > 0)
    journal_response(s.journal, s.mesh.tick, "event.witness_started", canal::kSuspect, std::to_string(days));
  else
    journal_response(s.journal, s.mesh.tick, "event.witness_stopped", canal::kNotice, "0");
  save_settings_now(s, platform);
}

void end_witness_period(Substrate& s, SubstratePlatform& platform) {
  if (!s.state.vault) return;
  auto& end = s.state.vault->baseline.temoin_fin_ms;
  // The end itself counts as reached. Clearing it below makes the journal entry appear once,
  // although this check runs each tick.
  if (!end || platform.unix_ms() < *end) return;
  end.reset();
  journal_response(s.journal, s.mesh.tick, "event.witness_ended", canal::kNotice, "");
  save_settings_now(s, platform);
}

void apply_pieges(Substrate& s, SubstratePlatform& platform, bool actifs) {
  organs::TrapSet& traps = s.state.traps;
  // Without a vault there is no record of withdrawal, so the traps count as in place.
  const bool in_place = !s.state.vault || !s.state.vault->baseline.pieges_retires;
  // Stops when the request matches the current state, with one exception: asking for traps that
  // count as in place while no canary is listed goes on and plants them again.
  if (actifs == in_place && !(actifs && traps.canaries.canaries.empty())) return;
  platform.set_pieges_actifs(traps, s.state.vault ? &s.state.vault->baseline : nullptr, actifs);
  // Counted after the switch, so the entry tells how many traps are held now; the fake platform
  // gives "1" for on and "0" for off.
  const std::uint64_t planted = traps.canaries.canaries.size() + traps.decoys.size();
  journal_response(s.journal, s.mesh.tick, actifs ? "event.traps_restored" : "event.traps_removed",
                   actifs ? canal::kNotice : canal::kSuspect, std::to_string(planted));
  save_settings_now(s, platform);
}

void apply_distress_combo(Substrate& s, SubstratePlatform& platform, const canal::DistressCombo& combo) {
  // Checks and applies in one step. On an error the former shortcut is still in force, so the
  // refusal is journalled and nothing is saved.
  auto label = set_distress_combo(s, combo.modifiers, combo.vk);
  canal::InboxEvent event;
  event.owner = "detresse";
  event.tick = s.mesh.tick;
  if (!label) {
    event.key = "event.distress_rebind_failed";
    event.verdict = canal::kNotice;
    event.weight = 0.5f;
    event.message = "signal de detresse inchange : " + label.error();
    event.detail = label.error();
  } else {
    event.key = "event.distress_rebound";
    event.verdict = canal::kNormal;
    event.weight = 0.2f;
    event.message = "signal de detresse : " + *label;
    event.detail = *label;
  }
  journal_event(s.journal, std::move(event));
  if (label) save_settings_now(s, platform);
}

void apply_forget(Substrate& s, SubstratePlatform& platform, const std::vector<std::string>& keys) {
  std::uint64_t removed_by = 0;
  for (const std::string& key : keys) {
    const auto erased = std::erase_if(
        s.state.grants, [&](const responses::Grant& grant) { return responses::identity_key(grant.identity) == key; });
    // Counts keys, not grants: a key that matches three grants adds one, and the same key given
    // twice adds nothing the second time.
    if (erased > 0) ++removed_by;
  }
  // Keys that match nothing cause neither a journal entry nor a save.
  if (removed_by == 0) return;
  journal_response(s.journal, s.mesh.tick, "event.consent_forgotten", canal::kNormal, std::to_string(removed_by));
  save_consents_now(s, platform);
}

void apply_exceptions(Substrate& s, SubstratePlatform& platform, const std::vector<std::uint32_t>& pids) {
  std::uint64_t granted = 0;
  std::uint64_t refused = 0;
  for (std::uint32_t pid : pids) {
    // The user names the program the console showed by its pid; no
    // accusation saw a process there to match.
    const auto process = platform.open_process(pid, 0);
    // A program that is gone or whose image path cannot be read counts as refused, because an
    // exception attaches to an identity and not to a pid.
    const auto path = process ? process->image_path() : std::nullopt;
    if (!path) {
      ++refused;
      continue;
    }
    const std::string name = file_name(*path);
    if (responses::remember_identity(s.state.grants, platform.program_identity(*path, name), name))
      ++granted;
    else
      ++refused;
  }
  // One entry and one save cover the whole batch: of three pids, two accepted and one gone give
  // "2" granted here and "1" refused below.
  if (granted > 0) {
    journal_response(s.journal, s.mesh.tick, "event.exception_granted", canal::kNotice, std::to_string(granted));
    save_consents_now(s, platform);
  }
  if (refused > 0)
    journal_response(s.journal, s.mesh.tick, "event.exception_refused", canal::kNormal, std::to_string(refused));
}

}  // namespace

void store_consents(Substrate& s) {
  auto text = responses::write_consents(s.state.grants);
  // If the grants cannot be written as text, the record keeps its former consents.
  if (text && s.state.vault) s.state.vault->baseline.consents = std::move(*text);
}

std::expected<std::string, std::string> set_distress_combo(Substrate& s, std::uint32_t modifiers, std::uint32_t vk) {
  // Only the low four bits count, so other bits cannot pass as modifiers: 0x4003 becomes 3, two
  // bits, and is accepted; 0x4002 becomes 2, one bit, and is refused.
  const std::uint32_t m = modifiers & 0x0F;
  if (std::popcount(m) < 2) return std::unexpected(std::string("distress.err_modifiers"));
  if (!organs::key_name(vk)) return std::unexpected(std::string("distress.err_key"));
  // Reached only after both checks, so a refused shortcut changes neither the live state nor the
  // record.
  s.state.distress_combo = {m, vk};
  if (s.state.vault) s.state.vault->baseline.distress_combo = state::DistressCombo{m, vk};
  return organs::distress_combo_label(m, vk);
}

void apply_console_gestures(Substrate& s, canal::SharedState& shared, SubstratePlatform& platform) {
  // One reading of the time serves all the lock work of this tick.
  const std::uint64_t now_ms = platform.unix_ms();
  TickGestures tick;
  std::vector<LockOutcome> results = lock_results(s, shared, now_ms, tick);
  // Must run before the loops below, since it fills the granted answers and approved exceptions
  // they use.
  for (LockOutcome& result : results) apply_lock_result(s, platform, result, tick);
  for (const AnswerToApply& answer : tick.answers) apply_answer(s, platform, answer);
  // Comes after the plain answers: if both name one pid and the first ended its hold, the second
  // finds nothing held and does nothing.
  for (const AnswerToApply& answer : tick.granted_answers) apply_answer(s, platform, answer);

  if (auto setting = shared.take_response_setting()) apply_response_setting(s, platform, *setting);
  if (auto days = shared.take_temoin()) apply_temoin(s, platform, *days);
  if (auto actifs = shared.take_pieges()) apply_pieges(s, platform, *actifs);
  // Follows apply_temoin, so a period restarted this tick is judged by its new end and not by the
  // one that had just run out.
  end_witness_period(s, platform);
  if (auto combo = shared.take_distress_combo()) apply_distress_combo(s, platform, *combo);
  if (shared.take_restore()) restore_network(s.state.isolation, s.journal, platform, s.mesh.tick);
  if (auto keys = shared.take_forget(); !keys.empty()) apply_forget(s, platform, keys);
  // Comes after the forgetting, so a program both forgotten and granted an exception in one tick
  // ends up granted.
  apply_exceptions(s, platform, tick.approved_exceptions);

  // Runs even when the console asked for nothing, and last, so it works on the holds as the
  // answers left them.
  hold_upkeep(s, platform);
}

}  // namespace quorv::substrate
