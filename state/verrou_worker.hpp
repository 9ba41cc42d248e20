#pragma once
// The exceptions lock's worker: one short-lived thread per job derives the
// slow key away from the 60-tick loop, sends back one outcome and ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "sys/secret_text.hpp"

namespace quorv::state {

// The gesture a password check lets through.
struct AnswerPayload {
  std::uint32_t pid = 0;
  bool mine = false;  // remember is always set for an answer that needs the lock
  bool operator==(const AnswerPayload&) const = default;
};
struct ExceptionPayload {
  std::uint32_t pid = 0;
  bool operator==(const ExceptionPayload&) const = default;
};
using JobPayload = std::variant<AnswerPayload, ExceptionPayload>;

struct LockJob {
  enum class Kind : std::uint8_t { Check, Change } kind = Kind::Check;
  std::optional<sys::SecretText> password;  // for a change, the current one
  std::optional<std::string> record;        // the record in force when queued
  JobPayload payload;                       // for a check
  std::optional<sys::SecretText> nouveau;   // for a change; none removes the lock
};

struct Passed {
  JobPayload payload;
};
struct Replaced {
  std::optional<std::string> record;
  bool had_record = false;
};
struct PasswordRefused {};
struct WorkFailed {};
using WorkerOutcome = std::variant<Passed, Replaced, PasswordRefused, WorkFailed>;

using RandomBytes = std::function<bool(std::span<std::uint8_t>)>;

// The worker's whole work for one job, on the calling thread.
WorkerOutcome work_lock_job(const LockJob& job, std::uint32_t iterations, const RandomBytes& random);

// One outcome from one worker, polled by the loop without waiting for the work.
class OutcomeMailbox {
 public:
  void deliver(WorkerOutcome outcome);
  std::optional<WorkerOutcome> poll();

 private:
  std::mutex mutex_;
  std::optional<WorkerOutcome> outcome_;
};

// Starts the thread for `job`; none when no thread could be started (the job
// is then dropped). The job and its passwords are wiped when the thread ends.
std::shared_ptr<OutcomeMailbox> start_lock_worker(LockJob job, std::uint32_t iterations, RandomBytes random);

}  // namespace quorv::state
