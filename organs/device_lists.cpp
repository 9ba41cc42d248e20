/*
 * Moves the walk past entries the previous set also holds; once at the end, further calls keep
 * returning none.
 */
#include "organs/device_lists.hpp"

namespace quorv::organs {

std::optional<DeviceUse> next_new_entry(NewEntryWalk& walk) {
  while (walk.at_ != walk.end_) {
    const DeviceUse& entry = *walk.at_++;
    if (!walk.previous_.contains(entry)) return entry;
  }
  return std::nullopt;
}

}  // namespace quorv::organs
