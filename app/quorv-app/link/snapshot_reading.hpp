#pragma once
// The few members of the guard's snapshot that the link thread acts on, read
// in one pass without building the document, which only a page asks for.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/quorv-app/distress/distress_combination.hpp"

namespace quorv::app {

// Containers nested deeper than this make the snapshot unreadable.
inline constexpr int kSnapshotNestingLimit = 128;

// What the link thread acts on in one snapshot. A member that appears twice
// counts as its last appearance, as in the parsed document.
struct SnapshotFacts {
  // `distress.modifiers` and `distress.vk` when both are integers from 0 to 2^32-1.
  std::optional<DistressCombination> distress_combination;
  // `clipboard.retrait`; withdrawn when it is missing or not a boolean.
  bool clipboard_withdrawn = true;
  // `surface`; false when missing or not a boolean.
  bool surface_wanted = false;
  // `questions` is an array with at least one question.
  bool questions_pending = false;
  // `mesh.tick`, the loop's tick the snapshot was made at; none when it is
  // not an unsigned integer.
  std::optional<std::uint64_t> tick;

  bool operator==(const SnapshotFacts&) const = default;
};

// The facts of one JSON value with nothing but white space after it; none
// when the text is not one, so that exactly the texts that parse_snapshot
// reads have facts.
std::optional<SnapshotFacts> read_snapshot_facts(std::string_view text);

// One JSON value with nothing but white space after it; none otherwise.
std::optional<nlohmann::json> parse_snapshot(std::string_view text);

// Writes the console's own shortcut status into the `distress` object, when
// there is one: `available` true and `error` null without a failure text.
void write_distress_status(nlohmann::json& snapshot, const std::optional<std::string>& failure);

}  // namespace quorv::app
