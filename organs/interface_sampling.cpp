#include "organs/interface_sampling.hpp"

namespace quorv::organs {

std::vector<InterfaceCounters> InterfaceSampler::sample(InterfaceSource& source) {
  const bool tells = source.tells_changes();
  // Asked every sample, so that a change told while the table was read anyway
  // does not force a second read.
  const bool changed = tells && source.change_told();
  // Where the system tells nothing, only the table shows an interface added
  // since it was last read.
  const bool table_due = !tells && samples_since_table_ >= kTableEverySamples;
  if (!table_read_ || changed || table_due) return read_table(source, tells);
  ++samples_since_table_;
  const bool down_rows_due = !tells && samples_since_table_ % kDownRowsEverySamples == 0;
  std::vector<InterfaceCounters> counters;
  counters.reserve(followed_.size());
  for (FollowedInterface& interface : followed_) {
    if (!interface.up && !down_rows_due) continue;
    const std::optional<InterfaceRow> row = source.row(interface.id);
    if (!row) return read_table(source, tells);
    interface.up = row->up;
    if (!row->up) {
      // An interface that went down may not be the only change: where the
      // system tells of changes, the table tells which are up now.
      if (tells) return read_table(source, tells);
      continue;
    }
    counters.push_back({row->id, row->received, row->sent});
  }
  return counters;
}

std::vector<InterfaceCounters> InterfaceSampler::read_table(InterfaceSource& source, bool tells) {
  std::vector<InterfaceCounters> counters;
  followed_.clear();
  samples_since_table_ = 0;
  const std::optional<std::vector<InterfaceRow>> rows = source.table();
  table_read_ = rows.has_value();
  if (!rows) return counters;
  for (const InterfaceRow& row : *rows) {
    // Loopback traffic never leaves the machine (the console's own page
    // polls through it): it is no part of what goes in and out.
    if (row.loopback) continue;
    if (row.up || !tells) followed_.push_back({row.id, row.up});
    if (row.up) counters.push_back({row.id, row.received, row.sent});
  }
  return counters;
}

}  // namespace quorv::organs
