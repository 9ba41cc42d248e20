#include "organs/interface_sampling.hpp"

namespace quorv::organs {

std::vector<InterfaceCounters> InterfaceSampler::sample(InterfaceSource& source) {
  // Asked every sample, so that a change told while the table was read anyway
  // does not force a second read.
  const bool changed = source.change_told();
  if (!table_read_ || changed) return read_table(source);
  std::vector<InterfaceCounters> counters;
  counters.reserve(up_.size());
  for (const std::uint64_t id : up_) {
    const std::optional<InterfaceRow> row = source.row(id);
    // An interface that went down or away may not be the only change: the
    // table tells which are up now.
    if (!row || !row->up) return read_table(source);
    counters.push_back({row->id, row->received, row->sent});
  }
  return counters;
}

std::vector<InterfaceCounters> InterfaceSampler::read_table(InterfaceSource& source) {
  std::vector<InterfaceCounters> counters;
  up_.clear();
  const std::optional<std::vector<InterfaceRow>> rows = source.table();
  table_read_ = rows.has_value();
  if (!rows) return counters;
  for (const InterfaceRow& row : *rows) {
    // Loopback traffic never leaves the machine (the console's own page
    // polls through it): it is no part of what goes in and out. A down
    // interface carries nothing until it comes up, which the system tells.
    if (row.loopback || !row.up) continue;
    up_.push_back(row.id);
    counters.push_back({row.id, row.received, row.sent});
  }
  return counters;
}

}  // namespace quorv::organs
