/*
 * Turns kernel trace events into small records for a sink: process starts, loads of suspect
 * modules, changes to files and outgoing connections. Each callback turns away events by id or pid
 * first, then reads the properties it needs, sorts them and posts at most one record. Folders are
 * recognised by substrings of the lowered path, watched files by the path's end. Nothing is kept
 * between events. The caller has to route each provider's events to the matching callback, since
 * the same id means different things in two of them.
 */
#include "organs/trace_callbacks.hpp"

#include <algorithm>

#include "sys/unicode_lower.hpp"

namespace quorv::organs {
namespace {

constexpr std::uint16_t kProcessStartId = 1;
constexpr std::uint16_t kImageLoadId = 5;
constexpr std::uint16_t kFileCreateId = 12;
constexpr std::uint16_t kFileDeleteId = 26;
constexpr std::uint16_t kFileRenameId = 27;
// The same number as kFileCreateId: ids are counted per provider, and only the callback tells them
// apart.
constexpr std::uint16_t kTcpConnectId = 12;
constexpr std::uint32_t kSystemPid = 4;

// Compared with folder_form's output, so entries must be lower case with backslashes. The
// backslash at both ends keeps a match to whole folder names.
constexpr std::array<std::string_view, 7> kSystemFolders = {
    "\\windows\\system32\\", "\\windows\\syswow64\\",   "\\windows\\winsxs\\",       "\\windows\\assembly\\",
    "\\program files\\",     "\\program files (x86)\\", "\\windows\\microsoft.net\\"};

constexpr std::array<std::string_view, 10> kDropZones = {"\\appdata\\local\\temp\\",
                                                         "\\windows\\temp\\",
                                                         "\\downloads\\",
                                                         "\\desktop\\",
                                                         "\\bureau\\",
                                                         "\\documents\\",
                                                         "\\public\\",
                                                         "\\programdata\\",
                                                         "\\recycle",
                                                         "\\users\\public\\"};

// Folders of user profiles whose files change all day for reasons of their own
// (application data, package caches of developer toolchains, repositories).
constexpr std::array<std::string_view, 7> kExcludedSegments = {
    "\\appdata\\", "\\microsoft\\windows\\", "\\packages\\", "\\.cargo\\",
    "\\.rustup\\", "\\node_modules\\",       "\\.git\\"};

// is_disguised_module looks here for extensions of three letters only; an entry of another length
// would never be found.
constexpr std::array<std::string_view, 7> kCodeExtensions = {"dll", "exe", "sys", "ocx", "cpl", "drv", "pyd"};

// Touches ASCII letters alone, whatever the locale, so the bytes of a longer UTF-8 sequence pass
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = lower(c);
  return out;
}

// Lower case, '/' taken as '\'.
std::string folder_form(std::string_view path) {
  std::string out(path);
  for (char &c : out) c = c == '/' ? '\\' : lower(c);
  return out;
}

bool contains_any(std::string_view text, std::span<const std::string_view> segments) {
  return std::ranges::any_of(segments, [&](std::string_view s) { return text.find(s) != std::string_view::npos; });
}

bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
  // Without this the subtraction below would wrap round.
  if (end.size() > text.size()) return false;
  return std::ranges::equal(text.substr(text.size() - end.size()), end,
                            [](char a, char b) { return lower(a) == lower(b); });
}

std::string_view file_name(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Steps from one lead byte to the next, decoding each sequence to check its value as well as its
// form.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    // The shift leaves the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // C3 89 gives 3, then 3 * 64 + 9 = 0xC9.
    std::uint32_t code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Refuses a code written longer than it needs (C0 80 decodes to 0, below 0x80), one past the
    // end of Unicode, and the surrogates.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::optional<std::string> path_key(std::string_view path) {
  if (!valid_utf8(path)) return std::nullopt;
  std::string key = sys::unicode_lower(path);
  const std::size_t drive = key.find(":\\");
  if (drive != std::string::npos) key.erase(0, drive + 1);
  return key;
}

// Lists what is not public: private, loopback, link-local and shared ranges, and from 224 up
// multicast and reserved ones. Anything else counts as public.
bool is_public_ipv4(std::array<std::uint8_t, 4> a) {
  if (a[0] == 0 || a[0] == 10 || a[0] == 127 || a[0] >= 224) return false;
  // 100.64 to 100.127 is the space carriers share among customers; 100.63 and 100.128 are public.
  if (a[0] == 100 && a[1] >= 64 && a[1] <= 127) return false;
  if (a[0] == 169 && a[1] == 254) return false;
  if (a[0] == 172 && a[1] >= 16 && a[1] <= 31) return false;
  if (a[0] == 192 && a[1] == 168) return false;
  return true;
}

// The views returned point at literals, so they outlive the local copy of the path.
std::string_view module_zone(std::string_view path) {
  const std::string form = folder_form(path);
  if (contains_any(form, kSystemFolders)) return "systeme";
  if (contains_any(form, kDropZones)) return "depot";
  return "autre";
}

bool is_disguised_module(std::string_view path) {
  const std::string name = ascii_lower(file_name(path));
  const std::size_t dot = name.rfind('.');
  // A name without a dot counts as disguised, and so does an empty one.
  if (dot == std::string::npos) return true;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  // The length picks the test: three letters go to the table, four must be "node", and any other
  // length is disguised, so "a.dllx" is.
  if (extension.size() == 3) return std::ranges::find(kCodeExtensions, extension) == kCodeExtensions.end();
  if (extension.size() == 4) return extension != "node";
  return true;
}

void on_process_event(const TraceRecordHeader &header, TraceProperties &properties, TraceSink &sink) {
  if (header.event_id == kProcessStartId) {
    // The process is the one the property names; the header's pid can be another, such as the one
    // that started it.
    const std::optional<std::uint32_t> pid = properties.u32("ProcessID");
    if (!pid) return;
    ProcessStart start;
    start.pid = *pid;
    start.parent_pid = properties.u32("ParentProcessID").value_or(0);
    // The text is a temporary that lives to the end of the statement, so the view into it is
    // copied into a string here.
    start.image = std::string(file_name(properties.text("ImageName").value_or("")));
    // The event carries the line whole; it is split as the process table splits
    // it.
    if (const auto line = properties.text("CommandLine")) start.flags = command_line_flags_of(ascii_lower(*line));
    start.time = header.time;
    // The creation time the process table gives the process: with the start's
    // own time, how far the system clock stood from the trace's then.
    start.created = properties.u64("CreateTime").value_or(0);
    post_trace_event(sink, std::move(start));
  } else if (header.event_id == kImageLoadId) {
    const std::optional<std::uint32_t> pid = properties.u32("ProcessID");
    if (!pid) return;
    const std::string image = properties.text("ImageName").value_or("");
    const std::string_view zone = module_zone(image);
    const bool disguised = is_disguised_module(image);
    // Either reason is enough: evil.txt in System32 is posted for its extension, tool.dll in
    // Downloads for its folder. An app.dll under Program Files has neither.
    if (zone != "depot" && !disguised) return;
    ModuleLoad load;
    load.name = std::string(file_name(image));
    // Elsewhere the record carries the file name alone.
    if (zone == "depot") load.path = image;
    load.zone = zone;
    load.pid = *pid;
    load.disguised = disguised;
    load.time = header.time;
    post_trace_event(sink, std::move(load));
  }
}

void on_file_event(const TraceRecordHeader &header, TraceProperties &properties, TraceSink &sink,
                   const TraceWatchList &watched, std::uint32_t own_pid) {
  // Here the header's pid is the one recorded. Events of own_pid stop before the watch list, so
  // its own work on a watched file is not reported.
  if (header.pid == 0 || header.pid == own_pid) return;
  if (header.event_id != kFileCreateId && header.event_id != kFileDeleteId && header.event_id != kFileRenameId) return;
  std::optional<std::string> path = properties.text("FileName");
  if (!path) path = properties.text("FilePath");
  if (!path) return;

  // A key starts at a backslash, so it matches from a folder boundary:
  // "\system32\drivers\etc\hosts" fits the end of
  // "\Device\HarddiskVolume3\Windows\System32\drivers\etc\hosts". The first key that fits gives
  // the tag.
  const auto touched =
      std::ranges::find_if(watched, [&](const WatchedFile &w) { return ends_with_ignoring_case(*path, w.key); });
  if (touched != watched.end()) {
    post_trace_event(sink, WatchedFileTouched{header.pid, touched->tag, header.time});
    return;
  }
  // The segments are plain ASCII, so this cheaper form is enough to filter by; the posted path
  // gets the full Unicode lowering.
  const std::string form = ascii_lower(*path);
  if (form.find("\\users\\") == std::string::npos || contains_any(form, kExcludedSegments)) return;
  // The flag is false for a create and true for a delete or a rename.
  post_trace_event(sink,
                   FileEvent{sys::unicode_lower(*path), header.pid, header.event_id != kFileCreateId, header.time});
}

void on_network_event(const TraceRecordHeader &header, TraceProperties &properties, TraceSink &sink,
                      std::uint32_t own_pid) {
  if (header.event_id != kTcpConnectId) return;
  const std::optional<std::uint32_t> pid = properties.u32("PID");
  if (!pid || *pid == own_pid || *pid == 0 || *pid == kSystemPid) return;
  const std::optional<std::uint32_t> daddr = properties.u32("daddr");
  if (!daddr) return;
  // The address is kept in network order: its first byte in memory is the first
  // octet.
  const std::array<std::uint8_t, 4> address = {
      static_cast<std::uint8_t>(*daddr), static_cast<std::uint8_t>(*daddr >> 8),
      static_cast<std::uint8_t>(*daddr >> 16), static_cast<std::uint8_t>(*daddr >> 24)};
  if (!is_public_ipv4(address)) return;
  // A missing port does not lose the connection; it is posted with port 0.
  const std::uint16_t network_port = properties.u16("dport").value_or(0);
  // The port comes in network order: 0xBB01 read as a number becomes 0x01BB, which is 443.
  const auto port = static_cast<std::uint16_t>((network_port >> 8) | (network_port << 8));
  post_trace_event(sink, Connection{*pid, port, {address[0], address[1], address[2]}, header.time});
}

}  // namespace quorv::organs
