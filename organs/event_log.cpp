/*
 * Pulls batches of events from a log cursor and lets the visitor decide which count, which are
 * passed over and when the walk ends.
 */
#include "organs/event_log.hpp"

namespace quorv::organs {

void walk_newest_events(EventLogQuery& log, std::string_view channel, std::string_view filter,
                        const std::function<EventVisit(std::string_view xml)>& visit) {
  const std::unique_ptr<EventLogCursor> cursor = log.open(channel, filter);
  if (!cursor) return;
  std::size_t kept = 0;
  // Skipped and unrendered events leave the count alone. With 49 kept, one more full batch is
  // fetched and can bring the count to 49 + 16 = 65.
  while (kept < kEventReadLimit) {
    const std::size_t count = cursor->fetch(kEventBatch);
    if (count == 0) return;
    for (std::size_t index = 0; index < count; ++index) {
      const std::optional<std::string> xml = cursor->render(index);
      if (!xml) continue;
      switch (visit(*xml)) {
        case EventVisit::kept: ++kept; break;
        case EventVisit::skipped: break;
        case EventVisit::stop: return;  // the rest of the batch is released with the cursor
      }
    }
  }
}

}  // namespace quorv::organs
