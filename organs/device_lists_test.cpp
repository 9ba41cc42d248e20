/*
 * Checks which entries a walk over two readings reports as new. Each walk is run to its end and
 * asked once more, to show that an exhausted walk stays exhausted.
 */
#include "organs/device_lists.hpp"

#include <gtest/gtest.h>

namespace quorv::organs {
namespace {

std::vector<DeviceUse> all_new(const DeviceUseSet& current, const DeviceUseSet& previous) {
  NewEntryWalk walk(current, previous);
  std::vector<DeviceUse> found;
  while (auto entry = next_new_entry(walk)) found.push_back(*entry);
  EXPECT_FALSE(next_new_entry(walk)) << "stays at the end";
  return found;
}

TEST(NextNewEntry, EntriesOfTheCurrentSetThatThePreviousLacks) {
  const DeviceUseSet current{{"visio.exe", DeviceUseKind::webcam},
                             {"visio.exe", DeviceUseKind::microphone},
                             {"Spy.exe", DeviceUseKind::screen}};
  EXPECT_EQ(all_new(current, {}).size(), 3u);
  EXPECT_TRUE(all_new(current, current).empty());
  // Another kind, or another letter case, is another entry.
  const DeviceUseSet previous{{"visio.exe", DeviceUseKind::webcam}, {"spy.exe", DeviceUseKind::screen}};
  // Only the webcam entry is in both sets. The result follows the set's byte order, in which the
  // capital S of "Spy.exe" comes before the v of "visio.exe".
  EXPECT_EQ(all_new(current, previous),
            (std::vector<DeviceUse>{{"Spy.exe", DeviceUseKind::screen}, {"visio.exe", DeviceUseKind::microphone}}));
}

}  // namespace
}  // namespace quorv::organs
