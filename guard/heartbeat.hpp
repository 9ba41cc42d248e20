#pragma once
// The heartbeat marker "veille.marque": the Unix time, in decimal digits, at
// which the guard last started. Present at start means the previous run did
// not end with a clean service stop.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "canal/substrate_start.hpp"

namespace quorv::guard {

inline constexpr std::string_view kHeartbeatFileName = "veille.marque";

using canal::HeartbeatReading;

// Judges the marker's content: none when the file could not be read, in which
// case `metadata_readable` tells a file that exists from one that does not.
HeartbeatReading judge_heartbeat(const std::optional<std::string>& content, bool metadata_readable,
                                 std::uint64_t now_s);

// Reads and judges the marker, then creates its folder if needed and writes
// `now_s` as its whole content. A marker neither read nor written means the
// folder could not be looked at: the previous stop is unknown, never clean.
HeartbeatReading check_and_rewrite_heartbeat(const std::filesystem::path& marker, std::uint64_t now_s);

// The marker in `folder`; without a marker folder the previous stop is unknown.
HeartbeatReading check_heartbeat_in(const std::optional<std::filesystem::path>& folder, std::uint64_t now_s);

// Writes `unix_s` as the marker's whole content; false when it could not.
bool write_heartbeat(const std::filesystem::path& marker, std::uint64_t unix_s);

// How the snapshot names the kinds: "unknown", "clean", "interrupted".
std::string_view last_stop_word(HeartbeatReading::Kind kind);

}  // namespace quorv::guard
