#include "organs/interface_sampling.hpp"

namespace quorv::organs {

std::vector<InterfaceCounters> InterfaceSampler::sample(InterfaceSource& source) {
  const bool tells = source.tells_changes();
  // Asked every sample, so that a change told while the table was read anyway
  // does not force a second read.
  const bool changed = tells && source.change_told();
  if (!table_read_ || changed) return read_table(source, tells);
  std::vector<InterfaceCounters> counters;
  counters.reserve(read_.size());
  for (const std::uint64_t id : read_) {
    const std::optional<InterfaceRow> row = source.row(id);
    if (!row) return read_table(source, tells);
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
  read_.clear();
  const std::optional<std::vector<InterfaceRow>> rows = source.table();
  table_read_ = rows.has_value();
  if (!rows) return counters;
  for (const InterfaceRow& row : *rows) {
    // Loopback traffic never leaves the machine (the console's own page
    // polls through it): it is no part of what goes in and out.
    if (row.loopback) continue;
    if (row.up || !tells) read_.push_back(row.id);
    if (row.up) counters.push_back({row.id, row.received, row.sent});
  }
  return counters;
}

}  // namespace quorv::organs
