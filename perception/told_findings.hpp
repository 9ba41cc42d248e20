#pragma once
// A check that finds many things at once journals the first few one by one
// and the rest in one event: a user's program that writes thousands of
// entries must not fill the journal's queue, nor, writing a few at every
// check, the journal's files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canal/inbox_event.hpp"
#include "substrate/state/sensor_memory.hpp"

namespace quorv::substrate {

// Findings of one check journalled one by one, at once or within an hour.
inline constexpr std::size_t kFindingsTold = 16;
inline constexpr std::uint64_t kHourTicks = 216000;

struct FindingLevel {
  float weight;
  std::uint8_t verdict;
};

// The event that stands for the findings not told: its message is the count
// followed by `message`, its detail the count.
struct MoreFindings {
  std::string_view message;
  std::string_view owner;
  std::string_view key;
};

// The event for `count` findings not told, at the highest level among them.
canal::InboxEvent more_findings_event(std::size_t count, FindingLevel highest, const MoreFindings& more,
                                      std::uint64_t tick);

// Tells the first `at_most` findings with `report`, in their order, and the
// rest in one event whose verdict is the highest of theirs (`level_of`), with
// the weight of the first that has it.
template <class Finding, class Report, class LevelOf>
void tell_findings(std::vector<canal::InboxEvent>& events, std::span<const Finding> findings, Report&& report,
                   LevelOf&& level_of, const MoreFindings& more, std::uint64_t tick,
                   std::size_t at_most = kFindingsTold) {
  const std::size_t told = std::min(findings.size(), at_most);
  for (std::size_t i = 0; i < told; ++i) report(findings[i]);
  if (told == findings.size()) return;
  FindingLevel highest = level_of(findings[told]);
  for (const Finding& finding : findings.subspan(told)) {
    const FindingLevel level = level_of(finding);
    if (level.verdict > highest.verdict) highest = level;
  }
  events.push_back(more_findings_event(findings.size() - told, highest, more, tick));
}

// Gravest first: by verdict, then weight; equals keep their order.
template <class Finding, class LevelOf>
void order_gravest_first(std::vector<Finding>& findings, LevelOf&& level_of) {
  std::ranges::stable_sort(findings, [&](const Finding& a, const Finding& b) {
    const FindingLevel first = level_of(a);
    const FindingLevel second = level_of(b);
    return first.verdict != second.verdict ? first.verdict > second.verdict : first.weight > second.weight;
  });
}

// Events one section may add to a round; the rest are told in one event. With
// every section at its bound a round stays within the journal's queue,
// whatever a user's programs make the sections find.
inline constexpr std::size_t kSectionEvents = 32;
// Accusations kept for later checks when theirs had no room left; past them
// an accusation is counted with the others, and named when it comes again.
inline constexpr std::size_t kMostWaitingAccusations = 1024;

// Tells the accusations an earlier check had no room for, then those among
// `findings` (`accused` names what one accuses), through the events `entry`
// makes of them, at most `room` of them, taken off `room`. A finding accuses
// once an hour for each name: each caller names what the writers of its list
// cannot make many of, so accusations stay bounded. An accusation counts as
// told only once its entry is among the events: one past the room waits for
// the next check. Returns the findings told as no accusation, in their order:
// those that accuse nothing, those whose name was told within the hour or
// waits already, and those past the waiting accusations' bound.
template <class Finding, class Entry, class Accused>
std::vector<const Finding*> tell_accusations(std::vector<canal::InboxEvent>& events, HourOfFindings& hour,
                                             std::span<const Finding> findings, Entry&& entry, Accused&& accused,
                                             std::uint64_t tick, std::size_t& room) {
  std::erase_if(hour.accused,
                [&](const auto& named) { return (tick >= named.second ? tick - named.second : 0) >= kHourTicks; });
  std::vector<std::pair<std::string, canal::InboxEvent>> accusations = std::exchange(hour.waiting, {});
  std::set<std::string, std::less<>> pending;
  for (const auto& waiting : accusations) pending.insert(waiting.first);
  std::vector<const Finding*> others;
  for (const Finding& finding : findings) {
    std::optional<std::string> what = accused(finding);
    if (what && accusations.size() < kMostWaitingAccusations && !hour.accused.contains(*what) &&
        pending.insert(*what).second) {
      accusations.emplace_back(std::move(*what), entry(finding));
      continue;
    }
    others.push_back(&finding);
  }
  for (auto& [what, event] : accusations) {
    if (room == 0) {
      hour.waiting.emplace_back(std::move(what), std::move(event));
      continue;
    }
    --room;
    hour.accused.emplace(std::move(what), tick);
    events.push_back(std::move(event));
  }
  return others;
}

// Tells `findings`, in their order, through the events `entry` makes of
// them. Accusations come first, through tell_accusations, told whatever the
// others filled; a check tells at most kSectionEvents events with its count,
// so that the section's bound never folds an accusation. The others are told
// while the hour that began with the first of them and the check have room
// for them, and the rest counted; the count is told in one event at most once
// an hour, at the highest level among them (the weight of the first that has
// it). Called at every check, with no finding too, so that what waits is told.
template <class Finding, class Entry, class LevelOf, class Accused>
void tell_within_hour(std::vector<canal::InboxEvent>& events, HourOfFindings& hour, std::span<const Finding> findings,
                      Entry&& entry, LevelOf&& level_of, Accused&& accused, const MoreFindings& more,
                      std::uint64_t tick) {
  const auto since = [tick](std::uint64_t then) { return tick >= then ? tick - then : 0; };
  if (hour.told > 0 && since(hour.since) >= kHourTicks) hour.told = 0;
  const auto count = [&](const FindingLevel& level) {
    if (hour.untold++ == 0 || level.verdict > hour.untold_verdict) {
      hour.untold_weight = level.weight;
      hour.untold_verdict = level.verdict;
    }
  };

  std::size_t room = kSectionEvents - 1;  // the last for the count
  for (const Finding* finding : tell_accusations(events, hour, findings, entry, accused, tick, room)) {
    if (hour.told < kFindingsTold && room > 0) {
      if (hour.told++ == 0) hour.since = tick;
      --room;
      events.push_back(entry(*finding));
      continue;
    }
    count(level_of(*finding));
  }
  if (hour.untold == 0 || (hour.counted_at && since(*hour.counted_at) < kHourTicks)) return;
  events.push_back(more_findings_event(hour.untold, {hour.untold_weight, hour.untold_verdict}, more, tick));
  hour.counted_at = tick;
  hour.untold = 0;
}

}  // namespace quorv::substrate
