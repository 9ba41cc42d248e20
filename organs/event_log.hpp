#pragma once
// Reading an event-log channel newest first, behind the smallest interface
// that serves: the system's event-log API on Windows (Wine has none and every
// query fails to open), recorded event XML in tests.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::organs {

// An open query. Events come in batches; a batch's events are released when
// the next batch is fetched or the cursor is dropped.
class EventLogCursor {
 public:
  virtual ~EventLogCursor() = default;
  // The next batch of at most `max` events, without waiting; 0 when the
  // fetch fails or nothing is left.
  virtual std::size_t fetch(std::size_t max) = 0;
  // Event `index` of the current batch rendered as XML text; none when it
  // cannot be rendered.
  virtual std::optional<std::string> render(std::size_t index) = 0;
};

class EventLogQuery {
 public:
  virtual ~EventLogQuery() = default;
  // The channel's events that the XPath filter lets through, newest first;
  // none when the query cannot be opened.
  virtual std::unique_ptr<EventLogCursor> open(std::string_view channel, std::string_view filter) = 0;
};

// The system's event logs (Windows only).
std::shared_ptr<EventLogQuery> system_event_log();

inline constexpr std::size_t kEventBatch = 16;
inline constexpr std::size_t kEventReadLimit = 50;

enum class EventVisit : std::uint8_t { kept, skipped, stop };

// Walks the channel from its newest event back, in batches of 16, handing
// each rendered event to `visit`, until `visit` says stop, a fetch gives
// nothing, or 50 events are kept. The limit is checked before each batch, so
// up to 65 can be kept. Events after a stop are not rendered; an event that
// cannot be rendered is not shown to `visit`. A query that cannot be opened
// visits nothing.
void walk_newest_events(EventLogQuery& log, std::string_view channel, std::string_view filter,
                        const std::function<EventVisit(std::string_view xml)>& visit);

}  // namespace quorv::organs
