#include "perception/clock_offsets.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace quorv::substrate {
namespace {

bool same_offset(std::int64_t a, std::int64_t b) { return (a > b ? a - b : b - a) <= kClockTolerance; }

std::int64_t offset_of(const ClockSample &sample) { return static_cast<std::int64_t>(sample.trace - sample.system); }

// Neighbours that came to tell the same offset become one span.
void merge_neighbours(std::vector<ClockOffsetSpan> &spans) {
  for (std::size_t i = 1; i < spans.size();) {
    if (same_offset(spans[i - 1].offset, spans[i].offset)) {
      spans[i - 1].last = std::max(spans[i - 1].last, spans[i].last);
      spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace

void learn_offset(ClockOffsets &offsets, const ClockSample &sample) {
  if (sample.trace == 0 || sample.system == 0) return;
  std::vector<ClockOffsetSpan> &spans = offsets.spans;
  const std::int64_t offset = offset_of(sample);
  const std::uint64_t t = sample.trace;
  const ClockOffsetSpan fresh{offset, t, t};
  // The first span that begins after the sample; the one before it, if any,
  // began at or before it.
  const auto after = std::ranges::upper_bound(spans, t, {}, &ClockOffsetSpan::first);
  if (after == spans.begin()) {
    if (after != spans.end() && same_offset(after->offset, offset))
      after->first = t;
    else
      spans.insert(after, fresh);
    return merge_neighbours(spans);
  }
  ClockOffsetSpan &before = *std::prev(after);
  if (same_offset(before.offset, offset)) {
    before.last = std::max(before.last, t);
  } else if (t <= before.last) {
    // Inside what the span's own samples bound, another offset: the clock
    // was set and set back between them. The span is cut around the sample,
    // each part known only at its ends.
    const ClockOffsetSpan tail{before.offset, before.last, before.last};
    before.last = before.first;
    const auto at = spans.insert(after, fresh);
    spans.insert(std::next(at), tail);
  } else if (after != spans.end() && same_offset(after->offset, offset)) {
    after->first = t;
  } else {
    spans.insert(after, fresh);
  }
  merge_neighbours(spans);
}

void keep_start_stamp(ClockOffsets &offsets, std::uint32_t pid, const StartStamp &stamp) {
  if (stamp.created == 0 || stamp.time == 0) return;
  const auto kept = offsets.starts.find(pid);
  if (kept != offsets.starts.end()) {
    if (kept->second.time > stamp.time) return;
    offsets.starts_by_time.erase({kept->second.time, pid});
    offsets.starts_by_time.emplace(stamp.time, pid);
    kept->second = stamp;
    return;
  }
  if (offsets.starts.size() >= kStartStampsKept) {
    // The oldest goes: a newer start is the likelier to match a process the
    // table has yet to list.
    const auto oldest = offsets.starts_by_time.begin();
    if (oldest->first > stamp.time) return;
    offsets.starts.erase(oldest->second);
    offsets.starts_by_time.erase(oldest);
  }
  offsets.starts.emplace(pid, stamp);
  offsets.starts_by_time.emplace(stamp.time, pid);
}

std::uint64_t on_trace_clock(const ClockOffsets &offsets, std::uint64_t system_time, std::optional<std::uint64_t> now) {
  const std::vector<ClockOffsetSpan> &spans = offsets.spans;
  if (spans.empty()) return system_time;
  constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  const auto carried = [&](std::int64_t offset) { return system_time + static_cast<std::uint64_t>(offset); };
  // An offset fits a moment that falls where it may have been in force: from
  // the last sample of the span before it to the first of the span after.
  for (std::size_t i = spans.size(); i-- > 0;) {
    const std::uint64_t from = i == 0 ? 0 : spans[i - 1].last;
    const std::uint64_t to = i + 1 < spans.size() ? spans[i + 1].first : now.value_or(kNever);
    const std::uint64_t moment = carried(spans[i].offset);
    if (moment >= from && moment <= to) return moment;
  }
  // No offset fits (a step and its return both unseen): the latest is the
  // best guess.
  return carried(spans.back().offset);
}

std::optional<std::int64_t> offset_to_tell(ClockOffsets &offsets) {
  if (offsets.spans.empty()) return std::nullopt;
  const std::int64_t now = offsets.spans.back().offset;
  if (same_offset(now, offsets.told)) return std::nullopt;
  offsets.told = now;
  return now;
}

void forget_old_offsets(ClockOffsets &offsets, std::uint64_t now) {
  if (now <= kClockHistory) return;
  const std::uint64_t horizon = now - kClockHistory;
  std::vector<ClockOffsetSpan> &spans = offsets.spans;
  while (spans.size() > 1 && (spans.front().last < horizon || spans.size() > kClockSpansKept))
    spans.erase(spans.begin());
  auto &by_time = offsets.starts_by_time;
  while (!by_time.empty() && by_time.begin()->first < horizon) {
    offsets.starts.erase(by_time.begin()->second);
    by_time.erase(by_time.begin());
  }
}

}  // namespace quorv::substrate
