/*
 * Turns raw event XML into persistence anchors and collects the new ones of a channel. Each event
 * goes through anchor_from_event, which needs a record number and an id, picks a reader by the id
 * and stamps the number on what the reader returns. channel_anchors feeds it events from newest to
 * oldest, stops at the caller's threshold and hands the result back oldest first. Nothing is
 * remembered here: the caller keeps the highest record and passes it as the next threshold.
 */
#include "perception/persistence_events.hpp"

#include <algorithm>

#include "organs/event_xml.hpp"
#include "sys/unicode_lower.hpp"

namespace quorv::substrate {
namespace {

using organs::PersistenceAnchor;

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::ranges::any_of(parts, [&](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

// Lowercased so that the word searches ignore case, accented letters included: SYSTÈME has to
// match système. A missing field stays nullopt, which callers tell apart from an empty one.
std::optional<std::string> lower_data(std::string_view xml, std::string_view name) {
  std::optional<std::string> value = organs::xml_data_value(xml, name);
  if (value) *value = sys::unicode_lower(*value);
  return value;
}

std::optional<PersistenceAnchor> new_service(std::string_view xml) {
  std::optional<std::string> name = organs::xml_data_value(xml, "ServiceName");
  if (!name) return std::nullopt;
  PersistenceAnchor anchor{.label = std::move(*name), .source = 0};
  const std::string start = lower_data(xml, "StartType").value_or("");
  // Both "auto start" and "system start" count as starting by itself; a missing StartType is read
  // as empty text and gives 0.
  anchor.autostart = contains_any(start, {"auto", "system"}) ? 1 : 0;
  // Without an AccountName the anchor keeps its default account, which is neither 0 (the system)
  // nor 1 (another account).
  if (const std::optional<std::string> account = lower_data(xml, "AccountName"))
    anchor.account = contains_any(*account, {"localsystem", "système", "system"}) ? 0 : 1;
  return anchor;
}

std::optional<PersistenceAnchor> new_task(std::string_view xml) {
  std::optional<std::string> name = organs::xml_data_value(xml, "TaskName");
  if (!name) return std::nullopt;
  PersistenceAnchor anchor{.label = std::move(*name), .autostart = 0, .source = 1};
  if (const std::optional<std::string> context = lower_data(xml, "UserContext"))
    anchor.account = contains_any(*context, {"system", "système"}) ? 0 : 1;
  return anchor;
}

std::optional<PersistenceAnchor> new_consumer(std::string_view xml) {
  const std::optional<std::string> consumer = organs::xml_element_text(xml, "CONSUMER");
  if (!consumer) return std::nullopt;
  const std::string space = organs::xml_element_text(xml, "ESS").value_or("");
  auto [consumer_class, consumer_name] = organs::split_key_value(*consumer);
  // Autostart 1 and account 0 are fixed for consumers, so a new binding earns two clues in the
  // persistence check even with the user present.
  PersistenceAnchor anchor{.label = space.empty() ? consumer_name : consumer_name + " (" + space + ")",
                           .autostart = 1,
                           .account = 0,
                           .source = 3};
  return organs::prefix_label(consumer_class, std::move(anchor));
}

}  // namespace

std::optional<PersistenceAnchor> anchor_from_event(std::string_view xml) {
  const std::optional<std::string> record_text = organs::xml_element_text(xml, "EventRecordID");
  const std::optional<std::string> id_text = organs::xml_element_text(xml, "EventID");
  if (!record_text || !id_text) return std::nullopt;
  const std::optional<std::uint64_t> record = organs::parse_event_number(*record_text);
  const std::optional<std::uint32_t> id = organs::parse_event_id(*id_text);
  if (!record || !id) return std::nullopt;
  std::optional<PersistenceAnchor> anchor;
  // The id alone picks the reader, whatever channel the event came from.
  switch (*id) {
    case 7045: anchor = new_service(xml); break;
    case 106: anchor = new_task(xml); break;
    case 5861: anchor = new_consumer(xml); break;
    default: return std::nullopt;
  }
  // The readers leave the record unset; channel_anchors compares it with the threshold, so it must
  // be filled in here.
  if (anchor) anchor->record = *record;
  return anchor;
}

std::vector<PersistenceAnchor> channel_anchors(organs::EventLogQuery& log, const PersistenceChannel& channel,
                                               std::uint64_t threshold) {
  std::vector<PersistenceAnchor> kept;
  organs::walk_newest_events(log, channel.path, channel.filter, [&](std::string_view xml) {
    std::optional<PersistenceAnchor> anchor = anchor_from_event(xml);
    // An event without an anchor gives no number to compare, so it is passed over and does not end
    // the reading.
    if (!anchor) return organs::EventVisit::skipped;
    // Records fall as the walk goes on, so the first one at or below the threshold means the rest
    // were taken before. With a threshold of 197, records 200, 199 and 198 are kept and 197 stops
    // the walk.
    if (anchor->record <= threshold) return organs::EventVisit::stop;
    kept.push_back(std::move(*anchor));
    return organs::EventVisit::kept;
  });
  std::ranges::reverse(kept);
  return kept;
}

}  // namespace quorv::substrate
