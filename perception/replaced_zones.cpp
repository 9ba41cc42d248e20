/*
 * Tracks, per lower-cased folder, the distinct paths renamed or deleted there and the extensions
 * written there, in a table the caller owns. Written extensions filter later replacements, so one
 * must be noted before the replacement it is to exclude. Counted replacements move a zone's
 * `last`, which decides when it is dropped; the largest zone is then looked up by its number of
 * paths.
 */
#include "perception/replaced_zones.hpp"

#include <algorithm>

#include "perception/ascii_case.hpp"

namespace quorv::substrate {
namespace {

constexpr std::size_t kMaxZoneExtensionBytes = 12;

// The lower-case folder; none without a separator, or with only one at the
// very start.
std::optional<std::string> zone_folder(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  return ascii_lower(path.substr(0, separator));
}

// "draft.TMP" gives "tmp". A name without a dot, one ending in a dot, or an extension over 12
// bytes gives none, and such a replaced file still counts.
std::optional<std::string> zone_extension(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  const std::string_view component = separator == std::string_view::npos ? path : path.substr(separator + 1);
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = component.substr(dot + 1);
  if (extension.empty() || extension.size() > kMaxZoneExtensionBytes) return std::nullopt;
  return ascii_lower(extension);
}

bool written_here(const Zone& zone, const std::optional<std::string>& extension) {
  return extension && std::ranges::find(zone.written_extensions, *extension) != zone.written_extensions.end();
}

}  // namespace

void note_replacement(ZoneTable& zones, std::string_view path, std::uint64_t now) {
  std::optional<std::string> folder = zone_folder(path);
  if (!folder) return;
  auto zone = zones.find(*folder);
  // Leaves before `last` is moved, so an excluded replacement does not prolong the zone either.
  if (zone != zones.end() && written_here(zone->second, zone_extension(path))) return;
  if (zone == zones.end()) {
    if (zones.size() >= kMaxZones) return;
    zone = zones.emplace(std::move(*folder), Zone{.first = now, .last = now}).first;
  }
  zone->second.last = now;
  if (zone->second.replaced.size() < kMaxZonePaths) zone->second.replaced.insert(ascii_lower(path));
}

void note_written_extension(ZoneTable& zones, std::string_view path, std::uint64_t now) {
  std::optional<std::string> folder = zone_folder(path);
  if (!folder) return;
  auto zone = zones.find(*folder);
  if (zone == zones.end() && zones.size() >= kMaxZones) return;
  std::optional<std::string> extension = zone_extension(path);
  if (!extension) return;
  // Only a new zone takes `now`; writing in a known one leaves its age alone.
  if (zone == zones.end()) zone = zones.emplace(std::move(*folder), Zone{.first = now, .last = now}).first;
  std::vector<std::string>& written = zone->second.written_extensions;
  if (written.size() < kMaxZoneExtensions && std::ranges::find(written, *extension) == written.end())
    written.push_back(std::move(*extension));
}

void forget_older_than(ZoneTable& zones, std::uint64_t now, std::uint64_t limit) {
  std::erase_if(zones, [&](const auto& entry) {
    const std::uint64_t last = entry.second.last;
    // A `last` ahead of `now` counts as age 0; the unsigned subtraction would wrap and drop the
    // zone.
    return (now > last ? now - last : 0) > limit;
  });
}

// The result points into the table and must not be used once its zone is erased.
const Zone* largest_breached_zone(const ZoneTable& zones) {
  const Zone* largest = nullptr;
  for (const auto& [folder, zone] : zones) {
    if (zone.replaced.size() < kZoneBreachPaths) continue;
    if (!largest || zone.replaced.size() >= largest->replaced.size()) largest = &zone;
  }
  return largest;
}

}  // namespace quorv::substrate
