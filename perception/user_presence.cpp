/*
 * Fills the round's presence record from one of two sources, chosen by the console presence mode.
 */
#include "perception/user_presence.hpp"

#include "perception/perception_platform.hpp"

namespace quorv::substrate {

organs::PresenceRecord presence_from_report(const std::optional<PresenceSeen> &report, Instant now) {
  // A report exactly two seconds old still counts.
  if (!report || now - report->at > kPresenceReportLife) return {};
  return {report->report.idle_ms, report->report.foreground};
}

void user_presence(SubstrateState &state, Mesh &, PassContext &pass) {
  PerceptionPlatform *system = state.round.perception_platform.get();
  organs::PresenceRecord &presence = pass.frame.presence;
  // Without a platform both branches give an empty record: a console report's age cannot be judged
  // without its clock.
  if (state.console_presence_mode)
    presence = system ? presence_from_report(state.presence, system->now()) : organs::PresenceRecord{};
  else
    presence = system ? system->local_presence() : organs::PresenceRecord{};
}

}  // namespace quorv::substrate
