#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canal/control_object.hpp"

namespace quorv::canal {

// One step of the reasoning behind an event; becomes one step of its journal entry.
struct TraceStep {
  std::string value;
  std::optional<std::uint32_t> node;  // the mesh node the step refers to
  std::string_view organ;             // static text: the organ word that speaks
  std::string_view key;               // static text: a "trace." catalogue key
  std::uint64_t tick = 0;
  bool inferred = false;                // false for an observed step
  std::uint8_t relation = kNoRelation;  // the kind of the mesh link tying the step to the conclusion

  static constexpr std::uint8_t kNoRelation = 255;
};

enum Verdict : std::uint8_t { kNormal = 0, kNotice = 1, kSuspect = 2 };

// An event posted into the inbox (by the runtime start and the channel) or
// raised by the substrate itself; the substrate journals it.
struct InboxEvent {
  std::vector<TraceStep> trace;
  std::string message;     // French display text; not journalled
  std::string detail;      // the journal entry's value
  std::string_view owner;  // static text: the organ that speaks
  std::string_view key;    // static text: the event's catalogue key
  std::uint64_t tick = 0;  // 0 when posted from outside the substrate loop
  float weight = 0.0f;
  std::uint8_t verdict = kNormal;
};

// The events posted from outside the substrate loop.
InboxEvent unknown_caller_event();
InboxEvent channel_probe_event();
InboxEvent app_gone_event();
// The console said nothing for `seconds`: its visit was ended.
InboxEvent console_silent_event(std::int64_t seconds);
InboxEvent channel_unavailable_event(const std::string& error_text);
// No console lies beside the guard: the pipe works, but nobody may change anything through it.
InboxEvent console_missing_event();
InboxEvent refused_control_object_event(const RefusedControlObject& refused);

}  // namespace quorv::canal
