#pragma once
// The exceptions lock as the loop keeps it: password-bearing gestures become
// jobs for the lock worker (at most 8 waiting, one worked on), the outcome
// comes back on a later tick, and wrong passwords in a row open a wait that
// doubles up to 15 minutes.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "canal/shared_state.hpp"
#include "state/verrou_record.hpp"
#include "state/verrou_worker.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/verrou_state.hpp"
#include "sys/pbkdf2.hpp"

namespace quorv::substrate {

inline constexpr std::size_t LOCK_JOB_LIMIT = 8;
inline constexpr std::uint64_t LOCKOUT_BASE_MS = 30'000;
inline constexpr std::uint64_t LOCKOUT_MAX_MS = 900'000;
inline constexpr std::string_view kRefusedNodeLabel = "verrou : mot de passe refuse";

struct Granted {
  state::JobPayload payload;
};
struct Changed {
  std::optional<std::string> record;
  bool had_record = false;
};
struct Refused {
  std::uint32_t failures = 0;
  std::uint64_t seconds = 0;  // the wait this refusal opened; 0 for none
};
struct Declined {
  std::string_view key;  // only "event.verrou_failed" is journalled
};
using LockOutcome = std::variant<Granted, Changed, Refused, Declined>;

// Makes the lock node mirror `record` and returns it.
std::optional<std::string> sync_verrou_node(VerrouState& lock, Mesh& mesh, const std::optional<std::string>& record);

// A check for an answer to remember or an exception. Granted at once without a
// record; declined during a wait, without a password or with 8 jobs waiting;
// none while queued.
std::optional<LockOutcome> submit_verrou_job(VerrouState& lock, Mesh& mesh, const std::optional<std::string>& record,
                                             std::uint64_t now_ms, state::JobPayload payload,
                                             std::optional<sys::SecretText> password);

// The console's request to set, change or remove the password.
std::optional<LockOutcome> submit_verrou_change(VerrouState& lock, Mesh& mesh, const std::optional<std::string>& record,
                                                std::uint64_t now_ms, canal::VerrouRequest request);

// The worker's outcome when it has come (at most one a tick), then the next
// job's worker. A new record that no settings record can keep is "panne".
std::optional<LockOutcome> collect_verrou_outcome(VerrouState& lock, Mesh& mesh, std::uint64_t now_ms,
                                                  bool record_can_be_kept);

// The worker runs or a job waits.
bool verrou_busy(const VerrouState& lock);

}  // namespace quorv::substrate
