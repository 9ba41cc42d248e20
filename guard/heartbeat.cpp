/*
 * Learns from a marker file how the previous run ended, then marks the present run in the same
 * file. The old content must be read before the rewrite, which destroys it. The judgement itself
 * takes only the content and a clock value, so it works without touching a file.
 */
#include "guard/heartbeat.hpp"

#include <fstream>
#include <sstream>

#include "guard/decimal.hpp"

namespace quorv::guard {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For a space, "42" and a newline, first is 1 and the last kept position 2, so the length is 2 -
  // 1 + 1 = 2.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::optional<std::string> read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

}  // namespace

HeartbeatReading judge_heartbeat(const std::optional<std::string>& content, bool metadata_readable,
                                 std::uint64_t now_s) {
  if (!content) return {metadata_readable ? HeartbeatReading::Invalid : HeartbeatReading::Absent, 0};
  const auto value = parse_plain_u64(trim(*content));
  // Refusing a time ahead of now_s also keeps the unsigned subtraction below from wrapping. A
  // marker equal to now_s is accepted, with an age of 0.
  if (!value || *value == 0 || *value > now_s) return {HeartbeatReading::Invalid, 0};
  return {HeartbeatReading::Past, now_s - *value};
}

HeartbeatReading check_and_rewrite_heartbeat(const std::filesystem::path& marker, std::uint64_t now_s) {
  const std::optional<std::string> content = read_whole(marker);
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link still counts as an existing
  // marker.
  const bool metadata_readable = !content && std::filesystem::exists(std::filesystem::symlink_status(marker, ec));
  const HeartbeatReading reading = judge_heartbeat(content, metadata_readable, now_s);
  std::filesystem::create_directories(marker.parent_path(), ec);
  const bool written = write_heartbeat(marker, now_s);
  // An absent marker is believed only if one could then be written in its place.
  if (!content && !written) return {HeartbeatReading::Invalid, 0};
  return reading;
}

HeartbeatReading check_heartbeat_in(const std::optional<std::filesystem::path>& folder, std::uint64_t now_s) {
  if (!folder) return {HeartbeatReading::Invalid, 0};
  return check_and_rewrite_heartbeat(*folder / std::string(kHeartbeatFileName), now_s);
}

bool write_heartbeat(const std::filesystem::path& marker, std::uint64_t unix_s) {
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  out << unix_s;
  // Closing flushes the buffer, so a late write error shows in the stream before it is tested.
  out.close();
  return !out.fail();
}

std::string_view last_stop_word(HeartbeatReading::Kind kind) {
  switch (kind) {
    case HeartbeatReading::Invalid: return "unknown";
    case HeartbeatReading::Absent: return "clean";
    case HeartbeatReading::Past: return "interrupted";
  }
  return "unknown";
}

}  // namespace quorv::guard
