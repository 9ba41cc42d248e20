/*
 * Queues password checks and password changes, runs them one at a time on a worker, and turns each
 * result into an outcome for the caller. A submit call either answers at once or returns nothing,
 * which means the job is queued; the answer then comes from a later collect_verrou_outcome, which
 * also starts the next job and so has to be called repeatedly. Wrong passwords add up in the
 * shared VerrouState and, from the third on, block submissions for a time. Two mesh nodes reflect
 * the lock: one carries the current record, the other is excited at a refusal.
 */
#include "reactions/verrou_lock.hpp"

#include <algorithm>

namespace quorv::substrate {
namespace {

constexpr std::string_view kVerrouLabel = "verrou des exceptions ";

std::optional<LockOutcome> decline(VerrouState& lock, std::string_view word, std::string_view key) {
  lock.derniere = word;
  ++lock.issues;
  return Declined{key};
}

void start_verrou_worker(VerrouState& lock) {
  if (lock.worker || lock.jobs.empty()) return;
  state::LockJob job = std::move(lock.jobs.front());
  lock.jobs.pop_front();
  lock.worker = state::start_lock_worker(std::move(job), lock.iterations, lock.random);
}

std::optional<sys::SecretText> present(std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return sys::SecretText::take(*text);
}

bool missing(const std::optional<sys::SecretText>& password) { return !password || password->empty(); }

void excite_refused_node(VerrouState& lock, Mesh& mesh) {
  const auto& id = lock.refused_node;
  // The kept index may be stale: its slot can be out of range, emptied or reused, so the node
  // counts as live only if it still bears the expected label.
  const bool live = id && *id < mesh.nodes.size() && mesh.state[*id] != NodeState::empty &&
                    mesh.nodes[*id].label == kRefusedNodeLabel;
  if (!live) {
    lock.refused_node.reset();
    const NodeCreation made = create_node(mesh, kRefusedNodeLabel, "verrou");
    if (!made.created) return;
    mesh.nodes[made.index].flags |= kFlagProtected | kFlagPerceived;
    lock.refused_node = made.index;
  }
  excite_node(mesh, *lock.refused_node, 0.9f);
}

LockOutcome refusal(VerrouState& lock, Mesh& mesh, std::uint64_t now_ms) {
  const std::uint32_t before = lock.failures;
  if (lock.failures != UINT32_MAX) ++lock.failures;
  std::uint64_t seconds = 0;
  // The first two refusals cost no wait. The third shifts by 0 and waits LOCKOUT_BASE_MS, the
  // fourth shifts by 1 for twice that, the fifth by 2 for four times, with the shift held at 10
  // and the wait at LOCKOUT_MAX_MS. The end of a wait does not reset the count; an accepted
  // password does.
  if (before >= 2) {
    const std::uint32_t doublings = std::min<std::uint32_t>(lock.failures - 3, 10);
    const std::uint64_t wait_ms = std::min(LOCKOUT_BASE_MS << doublings, LOCKOUT_MAX_MS);
    lock.locked_until_ms = now_ms + wait_ms;
    // Queued jobs go too: otherwise passwords submitted earlier would still be checked during the
    // wait.
    lock.jobs.clear();
    seconds = wait_ms / 1000;
  }
  excite_refused_node(lock, mesh);
  lock.derniere = "refuse";
  return Refused{lock.failures, seconds};
}

}  // namespace

std::optional<std::string> sync_verrou_node(VerrouState& lock, Mesh& mesh, const std::optional<std::string>& record) {
  const auto& id = lock.node;
  // With the length equal to prefix plus record, matching the start and the end covers the whole
  // label without building a string to compare.
  const bool mirrors = record && id && *id < mesh.nodes.size() && mesh.state[*id] != NodeState::empty &&
                       mesh.nodes[*id].label.size() == kVerrouLabel.size() + record->size() &&
                       mesh.nodes[*id].label.starts_with(kVerrouLabel) && mesh.nodes[*id].label.ends_with(*record);
  if (!mirrors && (record || lock.node))
    write_verrou_node(mesh, lock.node, record ? std::optional<std::string_view>(*record) : std::nullopt);
  return record;
}

std::optional<LockOutcome> submit_verrou_job(VerrouState& lock, Mesh& mesh,
                                             const std::optional<std::string>& vault_record, std::uint64_t now_ms,
                                             state::JobPayload payload, std::optional<sys::SecretText> password) {
  auto record = sync_verrou_node(lock, mesh, vault_record);
  // Without a record there is no password to check, so the payload is granted on the spot.
  if (!record) return Granted{payload};
  if (now_ms < lock.locked_until_ms) return decline(lock, "attente", "event.verrou_wait");
  if (missing(password)) return decline(lock, "manquant", "event.verrou_missing");
  // The running job has already left the queue, so the limit counts waiting jobs only.
  if (lock.jobs.size() >= LOCK_JOB_LIMIT) return decline(lock, "occupe", "event.verrou_busy");
  lock.jobs.push_back({state::LockJob::Kind::Check, std::move(password), std::move(record), payload, std::nullopt});
  start_verrou_worker(lock);
  return std::nullopt;
}

std::optional<LockOutcome> submit_verrou_change(VerrouState& lock, Mesh& mesh,
                                                const std::optional<std::string>& vault_record, std::uint64_t now_ms,
                                                canal::VerrouRequest request) {
  // Both texts go through SecretText::take before the first return, so a declined request does not
  // skip it.
  std::optional<sys::SecretText> ancien = present(request.ancien);
  std::optional<sys::SecretText> nouveau = present(request.nouveau);
  if (nouveau && !state::password_length_ok(nouveau->view())) return decline(lock, "longueur", "event.verrou_length");
  auto record = sync_verrou_node(lock, mesh, vault_record);
  if (!record && !nouveau) return decline(lock, "ok", "event.verrou_nothing");
  if (record) {
    if (now_ms < lock.locked_until_ms) return decline(lock, "attente", "event.verrou_wait");
    if (missing(ancien)) return decline(lock, "manquant", "event.verrou_missing");
  } else {
    // With no record there is nothing to check an old password against, so one sent anyway is
    // dropped.
    ancien.reset();
  }
  if (lock.jobs.size() >= LOCK_JOB_LIMIT) return decline(lock, "occupe", "event.verrou_busy");
  lock.jobs.push_back({state::LockJob::Kind::Change, std::move(ancien), std::move(record), {}, std::move(nouveau)});
  start_verrou_worker(lock);
  return std::nullopt;
}

std::optional<LockOutcome> collect_verrou_outcome(VerrouState& lock, Mesh& mesh, std::uint64_t now_ms,
                                                  bool record_can_be_kept) {
  if (!lock.worker) return std::nullopt;
  std::optional<state::WorkerOutcome> outcome = lock.worker->poll();
  if (!outcome) return std::nullopt;
  // Has to be cleared before start_verrou_worker below, which does nothing while a worker is set.
  lock.worker.reset();
  ++lock.issues;
  // Stays the answer when no branch sets another, as with a replaced record that cannot be kept.
  LockOutcome result = Declined{"event.verrou_failed"};
  if (auto* passed = std::get_if<state::Passed>(&*outcome)) {
    lock.failures = 0;
    lock.derniere = "ok";
    result = Granted{passed->payload};
  } else if (auto* replaced = std::get_if<state::Replaced>(&*outcome)) {
    lock.failures = 0;
    // A record no settings record can keep would be lost at the next start:
    // the lock is not in force, so the node is left as it is.
    lock.derniere = record_can_be_kept ? "ok" : "panne";
    if (record_can_be_kept) result = Changed{std::move(replaced->record), replaced->had_record};
  } else if (std::holds_alternative<state::PasswordRefused>(*outcome)) {
    result = refusal(lock, mesh, now_ms);
  } else {
    lock.derniere = "panne";
  }
  start_verrou_worker(lock);
  return result;
}

// A finished job still counts as busy until collect_verrou_outcome has taken its result.
bool verrou_busy(const VerrouState& lock) { return lock.worker != nullptr || !lock.jobs.empty(); }

}  // namespace quorv::substrate
