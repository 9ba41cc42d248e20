/*
 * Carries out one lock job on its own thread and leaves the result in a mailbox shared with the
 * caller. The password is checked first against the job's record; then a check hands back its
 * payload and a change yields a new record or none. A mutex guards the outcome, and polling takes
 * it out, so it is seen once.
 */
#include "state/verrou_worker.hpp"

#include <array>
#include <utility>

#include "state/verrou_record.hpp"
#include "sys/detached_thread.hpp"
#include "sys/pbkdf2.hpp"

namespace quorv::state {
namespace {

// job.record must hold a value, as work_lock_job ensures; a missing or empty password is refused
// without a derivation.
bool job_password_matches(const LockJob& job) {
  return job.password && !job.password->empty() && password_matches(job.password->view(), *job.record);
}

WorkerOutcome new_record(const LockJob& job, std::uint32_t iterations, const RandomBytes& random) {
  const bool had_record = job.record.has_value();
  // No new password means the lock is removed, which needs neither salt nor key.
  if (!job.nouveau) return Replaced{std::nullopt, had_record};
  std::array<std::uint8_t, kVerrouSaltBytes> salt{};
  if (!random(salt)) return WorkFailed{};
  const auto key = sys::pbkdf2_sha256(job.nouveau->view(), salt, iterations);
  if (!key) return WorkFailed{};
  return Replaced{verrou_record_text(iterations, salt, *key), had_record};
}

}  // namespace

WorkerOutcome work_lock_job(const LockJob& job, std::uint32_t iterations, const RandomBytes& random) {
  // A job without a record has no lock to satisfy and needs no password.
  if (job.record && !job_password_matches(job)) return PasswordRefused{};
  if (job.kind == LockJob::Kind::Check) return Passed{job.payload};
  return new_record(job, iterations, random);
}

void OutcomeMailbox::deliver(WorkerOutcome outcome) {
  std::lock_guard lock(mutex_);
  outcome_ = std::move(outcome);
}

std::optional<WorkerOutcome> OutcomeMailbox::poll() {
  std::lock_guard lock(mutex_);
  return std::exchange(outcome_, std::nullopt);
}

std::shared_ptr<OutcomeMailbox> start_lock_worker(LockJob job, std::uint32_t iterations, RandomBytes random) {
  auto mailbox = std::make_shared<OutcomeMailbox>();
  // The job's passwords cannot be copied; the thread's body shares them.
  auto held = std::make_shared<LockJob>(std::move(job));
  const bool started = sys::start_detached_thread("verrou", [held, iterations, random = std::move(random), mailbox] {
    // Stands as the result if the work throws.
    WorkerOutcome outcome = WorkFailed{};
    try {
      outcome = work_lock_job(*held, iterations, random);
    } catch (...) {
      // A worker that cannot work reports a failure rather than leaving the lock busy.
    }
    *held = LockJob{};  // the passwords go before the outcome is seen
    mailbox->deliver(std::move(outcome));
  });
  return started ? mailbox : nullptr;
}

}  // namespace quorv::state
