#pragma once
// The few members of the guard's snapshot that the link thread acts on.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/quorv-app/distress/distress_combination.hpp"

namespace quorv::app {

// Containers nested deeper than this make the snapshot unreadable.
inline constexpr int kSnapshotNestingLimit = 128;

// One JSON value with nothing but white space after it; none otherwise.
std::optional<nlohmann::json> parse_snapshot(std::string_view text);

// `distress.modifiers` and `distress.vk` when both are integers from 0 to 2^32-1.
std::optional<DistressCombination> snapshot_distress_combination(const nlohmann::json& snapshot);

// Writes the console's own shortcut status into the `distress` object, when
// there is one: `available` true and `error` null without a failure text.
void write_distress_status(nlohmann::json& snapshot, const std::optional<std::string>& failure);

// `mesh.tick`, the loop's tick the snapshot was made at; none when it is not
// an unsigned integer.
std::optional<std::uint64_t> snapshot_tick(const nlohmann::json& snapshot);

// `clipboard.retrait`; withdrawn when it is missing or not a boolean.
bool clipboard_withdrawn(const nlohmann::json& snapshot);

// `surface`; false when missing or not a boolean.
bool surface_wanted(const nlohmann::json& snapshot);

// `questions` is an array with at least one question.
bool questions_pending(const nlohmann::json& snapshot);

}  // namespace quorv::app
