/*
 * Sorts system error codes into start failures and runs the start procedure over a TraceControl.
 * The caller gets either the running session or a French text for display.
 */
#include "organs/trace_session.hpp"

namespace quorv::organs {

TraceStartFailure trace_start_failure(std::uint32_t code, std::string description) {
  // The description is dropped here because start_kernel_trace has a fixed text for this kind.
  if (code == kErrorAccessDenied) return {TraceStartFailure::Kind::AccessDenied, code, {}};
  return {TraceStartFailure::Kind::Failed, code, std::move(description)};
}

std::expected<TraceSession, std::string> start_kernel_trace(TraceControl &control,
                                                            std::shared_ptr<const TraceWatchList> watched) {
  (void)control.stop_session();
  // `watched` is copied, not moved, because the retry needs it again.
  auto started = control.start_session(watched);
  // The retry depends on this second stop succeeding; if it fails, the first error is the one
  // reported. After a retry, `started` holds the second outcome, so an access denial there gets
  // its own text.
  if (!started && started.error().code == kErrorAlreadyExists && control.stop_session())
    started = control.start_session(watched);
  if (started) return std::move(*started);
  if (started.error().kind == TraceStartFailure::Kind::AccessDenied)
    return std::unexpected("le tracage exige les droits d'administrateur");
  return std::unexpected("tracage indisponible : " + started.error().description);
}

}  // namespace quorv::organs
