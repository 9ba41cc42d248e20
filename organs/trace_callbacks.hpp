#pragma once
// The kernel trace's three callbacks: each reads a few named properties of an
// event, keeps what the guard watches and posts it as one small record. They
// run on the trace's consumer thread and never wait.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organs/trace_event.hpp"

namespace quorv::organs {

// The header fields the callbacks read.
struct TraceRecordHeader {
  std::uint32_t pid = 0;
  std::uint16_t event_id = 0;
  std::uint64_t time = 0;  // the event's time on the trace's clock, 100 ns; 0 when not known
};

// Reads an event's properties by name; nothing when the event has no such
// property or its schema cannot be found. Texts arrive as UTF-8, invalid
// sequences replaced.
class TraceProperties {
 public:
  virtual ~TraceProperties() = default;
  virtual std::optional<std::uint32_t> u32(std::string_view name) = 0;
  virtual std::optional<std::uint16_t> u16(std::string_view name) = 0;
  virtual std::optional<std::uint64_t> u64(std::string_view name) = 0;
  virtual std::optional<std::string> text(std::string_view name) = 0;
};

// A trap file or the hosts file, recognised by the end of the path an event
// names.
struct WatchedFile {
  std::string key;       // path_key of the file
  std::uint8_t tag = 0;  // 0-3 decoy kind, 4 canary, 5 hosts file
};
using TraceWatchList = std::vector<WatchedFile>;

inline constexpr std::uint8_t kCanaryTag = 4;
inline constexpr std::uint8_t kHostsTag = 5;
inline constexpr std::string_view kHostsKey = "\\system32\\drivers\\etc\\hosts";

// Lower case from the backslash after the drive's colon, so that it matches
// the end of any device form of the same path; the whole text without a drive.
// Nothing when the text is not valid UTF-8.
std::optional<std::string> path_key(std::string_view path);

bool is_public_ipv4(std::array<std::uint8_t, 4> address);

// "systeme", "depot" or "autre" for a module's path; the system folders win.
std::string_view module_zone(std::string_view path);

// A module whose file name's extension is not one a loader takes as code.
bool is_disguised_module(std::string_view path);

void on_process_event(const TraceRecordHeader &header, TraceProperties &properties, TraceSink &sink);
void on_file_event(const TraceRecordHeader &header, TraceProperties &properties, TraceSink &sink,
                   const TraceWatchList &watched, std::uint32_t own_pid);
void on_network_event(const TraceRecordHeader &header, TraceProperties &properties, TraceSink &sink,
                      std::uint32_t own_pid);

}  // namespace quorv::organs
