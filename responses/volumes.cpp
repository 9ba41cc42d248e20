/*
 * Translates between device paths, drive paths and places inside shadow copies, by text alone:
 * nothing here asks the system. device_map_entry prepares lower-case devices without trailing
 * backslashes, the form to_dos_path relies on when it matches a path. The shadow copy functions
 * build a copy's root, read a copy's number from its device name, and move a path under such a
 * root.
 */
#include "responses/volumes.hpp"

#include <algorithm>

#include "journal/text_lines.hpp"
#include "sys/unicode_lower.hpp"

namespace quorv::responses {
namespace {

constexpr std::string_view kDevicePrefix = "\\device\\";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::ranges::equal(text.substr(0, prefix.size()), prefix,
                            [](char a, char b) { return ascii_upper(a) == ascii_upper(b); });
}

std::optional<DosPath> device_path_on_drive(std::string_view path, const DeviceMap& map) {
  std::vector<const DeviceMapEntry*> longest_first;
  for (const DeviceMapEntry& entry : map) longest_first.push_back(&entry);
  // A stable sort keeps map order among devices of equal length, so the earlier drive wins.
  std::ranges::stable_sort(longest_first, [](const DeviceMapEntry* a, const DeviceMapEntry* b) {
    return a->device.size() > b->device.size();
  });
  for (const DeviceMapEntry* entry : longest_first) {
    const std::size_t length = entry->device.size();
    if (path.size() < length) continue;
    // The device must end where a path component ends: against \device\harddiskvolume1, the path
    // \Device\HarddiskVolume12\x has '2' next and is skipped.
    if (path.size() > length && path[length] != '\\') continue;
    // Only the device part is compared in lower case; the rest of the path keeps its case in the
    // result.
    if (sys::unicode_lower(path.substr(0, length)) != entry->device) continue;
    return DosPath{entry->drive + std::string(path.substr(length)), true};
  }
  return std::nullopt;
}

}  // namespace

std::optional<DeviceMapEntry> device_map_entry(char letter, std::string_view device) {
  while (!device.empty() && device.back() == '\\') device.remove_suffix(1);
  if (device.empty()) return std::nullopt;
  return DeviceMapEntry{std::string{ascii_upper(letter), ':'}, sys::unicode_lower(device)};
}

std::optional<DosPath> to_dos_path(std::string_view path, const DeviceMap& map) {
  const std::string_view trimmed = journal::trim_unicode_white_space(path);
  if (trimmed.empty()) return std::nullopt;
  if (starts_with_ignoring_ascii_case(trimmed, kDevicePrefix)) return device_path_on_drive(trimmed, map);
  const bool drive_letter = trimmed.size() >= 2 && is_ascii_letter(trimmed[0]) && trimmed[1] == ':';
  // Extended paths such as \\?\C:\a.txt also begin with two backslashes and pass here.
  const bool unc = trimmed.starts_with("\\\\");
  if (drive_letter || unc) return DosPath{std::string(trimmed), false};
  return std::nullopt;
}

std::string shadow_copy_root(std::uint32_t n) { return std::string(SHADOW_COPY_PREFIX) + std::to_string(n) + "\\"; }

std::optional<std::uint32_t> shadow_copy_number(std::string_view device_name) {
  constexpr std::string_view kDevice = "HarddiskVolumeShadowCopy";
  if (!starts_with_ignoring_ascii_case(device_name, kDevice)) return std::nullopt;
  const std::string_view digits = device_name.substr(kDevice.size());
  // The root path writes the number without leading zeros.
  if (digits.empty() || digits.size() > 9 || digits.front() == '0') return std::nullopt;
  // Nine digits reach at most 999,999,999, which fits 32 bits, so the sum below cannot overflow.
  std::uint32_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

std::optional<std::string> shadow_path_for(std::string_view path, std::string_view shadow_root) {
  if (!journal::is_valid_utf8(path)) return std::nullopt;
  const std::size_t colon = path.find(":\\");
  if (colon == std::string_view::npos) return std::nullopt;
  // For \\?\C:\\x the first ":\" is followed by \x; the extra backslash goes, leaving x to join to
  // the root.
  std::string_view rest = path.substr(colon + 2);
  while (rest.starts_with('\\')) rest.remove_prefix(1);
  std::string joined(shadow_root);
  if (!joined.empty() && joined.back() != '\\') joined += '\\';
  joined += rest;
  return joined;
}

std::optional<std::string> drive_of(std::string_view dos_path) {
  const std::size_t colon = dos_path.find(":\\");
  // The test for colon 0 must come before the look at colon - 1.
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(dos_path[colon - 1])) return std::nullopt;
  return std::string{ascii_upper(dos_path[colon - 1]), ':'};
}

std::optional<std::string> drive_with_serial(std::uint32_t serial, const std::vector<DriveSerial>& drives) {
  std::optional<std::string> found;
  for (const DriveSerial& drive : drives) {
    if (drive.serial != serial) continue;
    // A second match makes the serial ambiguous, so the search gives none at once rather than the
    // first drive.
    if (found) return std::nullopt;
    found = drive.drive;
  }
  return found;
}

}  // namespace quorv::responses
