#include <gtest/gtest.h>

#include <algorithm>

#include "responses/volumes.hpp"

namespace quorv::responses {
namespace {

TEST(VolumesOnTheSystem, DriveCHasItsDevice) {
  const DeviceMap& map = dos_device_map();
  const auto c = std::ranges::find(map, std::string("C:"), &DeviceMapEntry::drive);
  ASSERT_NE(c, map.end());
  EXPECT_TRUE(c->device.starts_with("\\device\\")) << c->device;
  EXPECT_EQ(&dos_device_map(), &map);  // read once
  EXPECT_EQ(to_dos_path(c->device + "\\windows\\system32"), (DosPath{"C:\\windows\\system32", true}));
}

TEST(VolumesOnTheSystem, NoShadowCopyHere) {
  // Wine has no shadow copies: the query fails, which counts as absence.
  EXPECT_FALSE(shadow_copy_present(1));
  EXPECT_FALSE(shadow_copy_present(64));
  // The device folder is listed (the census opens only what it lists) and holds none.
  const auto listed = listed_shadow_copies();
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
}

TEST(VolumesOnTheSystem, AFolderLiesOnItsDrivesVolume) {
  const auto drive = volume_serial("C:\\");
  ASSERT_TRUE(drive);
  EXPECT_EQ(volume_serial("C:\\windows\\system32"), drive);
  EXPECT_EQ(volume_serial("C:\\no such folder\\"), std::nullopt);
  const auto drives = drive_serials();
  EXPECT_TRUE(std::ranges::any_of(drives, [&](const DriveSerial& d) { return d.drive == "C:" && d.serial == *drive; }));
}

}  // namespace
}  // namespace quorv::responses
