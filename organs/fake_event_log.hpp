#pragma once
// Recorded event XML served as an event log: each channel's events newest
// first, the filter ignored (the recordings hold only matching events).
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "organs/event_log.hpp"

namespace quorv::organs {

class FakeEventLog final : public EventLogQuery {
 public:
  // Newest first; an absent text is an event that cannot be rendered. A
  // channel not listed cannot be opened.
  std::map<std::string, std::vector<std::optional<std::string>>, std::less<>> channels;
  std::vector<std::string> opened;  // "channel|filter", in the order asked
  std::size_t fetches = 0;
  std::size_t renders = 0;

  std::unique_ptr<EventLogCursor> open(std::string_view channel, std::string_view filter) override {
    opened.push_back(std::string(channel) + "|" + std::string(filter));
    const auto found = channels.find(channel);
    if (found == channels.end()) return nullptr;
    return std::make_unique<Cursor>(*this, found->second);
  }

 private:
  struct Cursor final : EventLogCursor {
    Cursor(FakeEventLog& log, const std::vector<std::optional<std::string>>& events) : log(log), events(events) {}
    std::size_t fetch(std::size_t max) override {
      ++log.fetches;
      start = next;
      count = std::min(max, events.size() - next);
      next += count;
      return count;
    }
    std::optional<std::string> render(std::size_t index) override {
      ++log.renders;
      if (index >= count) return std::nullopt;
      return events[start + index];
    }
    FakeEventLog& log;
    const std::vector<std::optional<std::string>>& events;
    std::size_t start = 0;
    std::size_t count = 0;
    std::size_t next = 0;
  };
};

}  // namespace quorv::organs
