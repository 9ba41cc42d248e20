/*
 * Works out which programs use a capture device from the consent store, and turns store keys into
 * names to show. A reader keeps three things between readings: the keys last found in use, and two
 * marks saying where the recheck and the sweep stopped. Each reading drops vanished keys, rechecks
 * some uses, spends the rest of its budget on the sweep, then reports all the uses it remembers.
 */
#include "organs/device_use.hpp"

#include <algorithm>

namespace quorv::organs {
namespace {

// A package family name ends in "_" and a publisher hash of 13 characters.
constexpr std::size_t kShortestPublisherSuffix = 12;

// The next `count` keys of `keys` after `last`, going round.
std::vector<ConsentKey> keys_after(const std::set<ConsentKey>& keys, const std::optional<ConsentKey>& last,
                                   std::size_t count) {
  std::vector<ConsentKey> next;
  if (keys.empty()) return next;
  // The search is by value, so it still finds the right place when the key in `last` has since
  // left the set.
  auto at = last ? keys.upper_bound(*last) : keys.begin();
  // Bounded by the set's size, so that going round never yields a key twice.
  for (std::size_t i = 0; i < std::min(count, keys.size()); ++i) {
    if (at == keys.end()) at = keys.begin();
    next.push_back(*at++);
  }
  return next;
}

}  // namespace

std::string_view device_use_key(DeviceUseKind kind) {
  static constexpr std::array<std::string_view, 3> kKeys = {"device.webcam", "device.microphone", "device.screen"};
  const auto index = static_cast<std::size_t>(kind);
  return index < kKeys.size() ? kKeys[index] : std::string_view();
}

std::vector<DeviceUseItem> devices_in_use_list(const DeviceUseSet& devices) {
  std::vector<DeviceUseItem> items;
  items.reserve(devices.size());
  for (const DeviceUse& device : devices) items.push_back({device_use_key(device.kind), device.program});
  return items;
}

std::string app_display_name(std::string_view key_name) {
  if (const std::size_t hash = key_name.rfind('#'); hash != std::string_view::npos)
    return std::string(key_name.substr(hash + 1));
  // The suffix starts at the first underscore and must have at least 12 characters and no dot;
  // otherwise the whole key name is shown.
  if (const std::size_t underscore = key_name.find('_'); underscore != std::string_view::npos) {
    const std::string_view suffix = key_name.substr(underscore + 1);
    if (suffix.size() >= kShortestPublisherSuffix && suffix.find('.') == std::string_view::npos)
      return std::string(key_name.substr(0, underscore));
  }
  return std::string(key_name);
}

bool device_in_use_now(std::optional<std::uint64_t> last_start, std::optional<std::uint64_t> last_stop) {
  return last_start && *last_start != 0 && (!last_stop || *last_stop == 0);
}

ConsentReading ConsentStoreReader::read(ConsentStoreSource& store) {
  ConsentReading reading;
  std::vector<ConsentKey> keys = store.application_keys(reading.unread);
  std::ranges::sort(keys);
  // Twins would be read and counted as unread more than once.
  const auto [first_twin, end] = std::ranges::unique(keys);
  keys.erase(first_twin, end);
  // Also guarantees that each remembered key is in `keys`, which the search in read_key relies on.
  // The search needs the sorted order too.
  std::erase_if(in_use_, [&](const ConsentKey& key) { return !std::ranges::binary_search(keys, key); });

  std::vector<bool> read(keys.size(), false);
  const auto read_key = [&](const ConsentKey& key) {
    read[static_cast<std::size_t>(std::ranges::lower_bound(keys, key) - keys.begin())] = true;
    if (store.in_use(key))
      in_use_.insert(key);
    else
      in_use_.erase(key);
  };
  // Uses in progress first, so that a stop is seen at the next reading; in
  // turns when more are in use than half a reading takes.
  const std::vector<ConsentKey> in_use = keys_after(in_use_, rechecked_, kConsentValuesEachReading / 2);
  for (const ConsentKey& key : in_use) read_key(key);
  if (!in_use.empty()) rechecked_ = in_use.back();
  std::size_t budget = kConsentValuesEachReading - in_use.size();
  auto at = swept_ ? std::ranges::upper_bound(keys, *swept_) : keys.begin();
  for (std::size_t seen = 0; seen < keys.size() && budget > 0; ++seen, ++at) {
    if (at == keys.end()) at = keys.begin();
    const auto index = static_cast<std::size_t>(at - keys.begin());
    swept_ = *at;
    if (read[index]) continue;
    read_key(*at);
    --budget;
  }
  reading.unread += static_cast<std::size_t>(std::ranges::count(read, false));
  for (const ConsentKey& key : in_use_) {
    const DeviceUseKind kind = DEVICE_CAPABILITIES[key.capability].kind;
    reading.uses.push_back({app_display_name(key.name), kind, key.packaged});
  }
  return reading;
}

}  // namespace quorv::organs
