// What the sensors found on the workstation: the busiest processes, the trap
// files, the devices in use, the browser extensions and the burst line.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "snapshot/photographie_sections.hpp"
#include "snapshot/piege_display.hpp"

namespace quorv::substrate::sections {
namespace {

// This table and the three below are indexed by a numeric code, so their order must follow the
// codes: kind 1 gives "traps.kind_password_vault". An entry inserted in the middle would rename
// those after it.
constexpr std::string_view kDecoyKinds[] = {"traps.kind_wallet", "traps.kind_password_vault",
                                            "traps.kind_browser_logins", "traps.kind_private_key"};
constexpr std::string_view kBrowsers[] = {"chrome", "edge", "brave", "vivaldi", "opera", "firefox"};
constexpr std::string_view kOrigins[] = {"store", "sideloaded", "policy", "builtin", "unknown"};
constexpr std::string_view kRisks[] = {"low", "notice", "high"};

template <std::size_t N>
std::string_view word_at(const std::string_view (&words)[N], std::uint8_t code, std::string_view otherwise) {
  // The code is unsigned, so this one test keeps the index inside the table; a code past the end
  // gives the caller's fallback.
  return code < N ? words[code] : otherwise;
}

template <class Texts>
void write_strings(SnapshotWriter &w, std::string_view name, const Texts &texts) {
  w.key(name);
  w.begin_array();
  for (const auto &text : texts) w.string(text);
  w.end_array();
}

void write_trap(SnapshotWriter &w, const SnapshotInputs &in, const std::filesystem::path &path, std::string_view kind) {
  w.begin_array();
  // Kept in a variable because the view passed below points into it.
  const std::u8string utf8 = path.u8string();
  w.string(display_piege_path(in.profile_folder,
                              std::string_view(reinterpret_cast<const char *>(utf8.data()), utf8.size())));
  w.string(kind);
  w.end_array();
}

// The array `name` of `items`, stopping once it holds `bytes`: what a user's
// program can make long must leave the rest of the frame its room.
template <class Items, class WriteItem>
void write_bounded_array(SnapshotWriter &w, std::string_view name, const Items &items, std::size_t bytes,
                         WriteItem &&write_item) {
  w.key(name);
  w.begin_array();
  // Taken after the array is opened, so only the items count towards the limit.
  const std::size_t start = w.size();
  for (const auto &item : items) {
    // Tested before an item and never within one, so the JSON stays whole, but the last item may
    // pass the limit. With a limit of 1000 and items of 400 bytes, writing goes on at 0, 400 and
    // 800 and stops at 1200.
    if (w.size() - start >= bytes) break;
    write_item(item);
  }
  w.end_array();
}

std::string one_decimal(float value) {
  char buffer[64];
  // std::to_chars ignores the locale, so the separator is a point. The largest float needs 39
  // digits before it, which fits the buffer. No terminator is written, so the string's end comes
  // from result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

}  // namespace

void write_top_processes(SnapshotWriter &w, const LoadReading &reading) {
  w.key("top_processes");
  w.begin_array();
  // Takes the first ones in the order given; nothing is sorted here, so the reading must already
  // have the busiest first.
  const std::size_t n = std::min(reading.top_processes.size(), kTopProcessLimit);
  for (std::size_t i = 0; i < n; ++i) {
    const TopProcess &p = reading.top_processes[i];
    w.begin_object();
    w.member_u64("pid", p.pid);
    w.member_string("name", p.name);
    w.member_f32("cpu", p.cpu);
    w.member_f64("memory_mb", p.memory_mb);
    w.member_bool("is_new", p.is_new);
    w.end_object();
  }
  w.end_array();
}

void write_pieges(SnapshotWriter &w, const SnapshotInputs &in) {
  w.key("pieges");
  w.begin_array();
  for (const std::filesystem::path &canary : in.canaries) write_trap(w, in, canary, "traps.kind_canary");
  // A kind outside the table still gets its row, with an empty kind.
  for (const PlantedDecoy &decoy : in.decoys) write_trap(w, in, decoy.path, word_at(kDecoyKinds, decoy.kind, ""));
  w.end_array();
}

void write_devices(SnapshotWriter &w, const SnapshotInputs &in) {
  write_bounded_array(w, "devices", in.devices, kDevicesSectionBytes, [&](const organs::DeviceUseItem &device) {
    w.begin_array();
    w.string(device.kind);
    w.string(device.program);
    w.end_array();
  });
  w.member_u64("devices_unread", in.devices_unread);
}

void write_extensions(SnapshotWriter &w, const SnapshotInputs &in) {
  write_bounded_array(w, "extensions", in.extensions, kExtensionsSectionBytes, [&](const BrowserExtension &e) {
    w.begin_object();
    w.member_string("browser", word_at(kBrowsers, static_cast<std::uint8_t>(e.browser), ""));
    w.member_string("id", e.id);
    w.member_string("name", e.name);
    w.member_string("version", e.version);
    w.member_bool("enabled", e.enabled);
    w.member_string("origin", word_at(kOrigins, static_cast<std::uint8_t>(e.origin), "unknown"));
    write_strings(w, "permissions", e.permissions);
    write_strings(w, "hosts", e.hosts);
    w.member_bool("signed", e.is_signed);
    // An unknown risk code is shown as "high", so a new level missing from the table is overstated
    // and not hidden. An unknown origin reads "unknown", and an unknown browser is an empty
    // string.
    w.member_string("risk", word_at(kRisks, static_cast<std::uint8_t>(e.risk), "high"));
    write_strings(w, "flags", e.flags);
    w.end_object();
  });
  w.key("extensions_unread");
  w.begin_array();
  for (const organs::Browser browser : in.extensions_unread)
    w.string(word_at(kBrowsers, static_cast<std::uint8_t>(browser), ""));
  w.end_array();
}

std::string burst_line(std::span<const BurstActivity> bursts) {
  // Must come first: on an empty span max_element returns the end, which may not be dereferenced.
  if (bursts.empty()) return "aucune activite fichier suivie";
  // The process that touched the most files; on a tie, the first in the span.
  const BurstActivity &top = *std::ranges::max_element(
      bursts, [](const BurstActivity &a, const BurstActivity &b) { return a.files < b.files; });
  // An entry with no files is divided by 1, which avoids a division by zero.
  const float per_file = static_cast<float>(top.opens) / static_cast<float>(top.files == 0 ? 1 : top.files);
  std::string_view activity = "Encrypting";
  // Below 40 files the answer is "Quiet", whatever the rest. With 60 files in 5 folders, 120 opens
  // make 2.0 per file and give "Encrypting"; 900 opens make 15.0 and give "Busy", as would a
  // single folder. Exactly 12.0 per file is not yet "Busy".
  if (top.files < 40)
    activity = "Quiet";
  else if (top.folders < 2 || per_file > 12.0f)
    activity = "Busy";
  return "PID " + std::to_string(top.pid) + " : " + std::to_string(top.files) + " fichiers, " +
         std::to_string(top.folders) + " dossiers, " + std::to_string(top.opens) + " ouvertures (" +
         one_decimal(per_file) + "/fichier), " + std::to_string(top.renames) + " renommages -> " +
         std::string(activity);
}

}  // namespace quorv::substrate::sections
