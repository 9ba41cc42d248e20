/*
 * Checks the path translations with fixed maps and serial numbers, so no real drive or shadow copy
 * is needed. Ordinary paths stand beside near misses: a device name that runs on, a missing drive,
 * doubled backslashes, invalid text.
 */
#include "responses/volumes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorv::responses {
namespace {

// One device name is the start of the other, so a plain prefix match would send volume 12 paths to
// C:.
const DeviceMap kMap = {{"C:", "\\device\\harddiskvolume1"}, {"D:", "\\device\\harddiskvolume12"}};

TEST(Volumes, DevicePathsBecomeDrivePaths) {
  struct Case {
    std::string path;
    std::optional<DosPath> expected;
  };
  const Case cases[] = {
      // The longest device wins: volume 12 is never read as volume 1 followed by "2".
      {"\\Device\\HarddiskVolume12\\x", DosPath{"D:\\x", true}},
      {"\\Device\\HarddiskVolume1\\x", DosPath{"C:\\x", true}},
      {"\\DEVICE\\harddiskvolume1\\Users\\A.txt", DosPath{"C:\\Users\\A.txt", true}},
      {"\\Device\\HarddiskVolume1", DosPath{"C:", true}},
      // A name that runs on past the volume number is another device.
      {"\\Device\\HarddiskVolume12x", std::nullopt},
      {"\\Device\\HarddiskVolume7\\x", std::nullopt},  // a volume without a drive letter
      {"  C:\\Users\\a.txt\t", DosPath{"C:\\Users\\a.txt", false}},
      {"\xE2\x80\x83"
       "d:\\x\xC2\xA0",
       DosPath{"d:\\x", false}},  // Unicode white space
      {"\\\\server\\share\\a.txt", DosPath{"\\\\server\\share\\a.txt", false}},
      {"\\\\?\\C:\\a.txt", DosPath{"\\\\?\\C:\\a.txt", false}},
      {"Users\\a.txt", std::nullopt},
      {"C", std::nullopt},
      {"1:\\x", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(to_dos_path(c.path, kMap), c.expected) << c.path;
}

TEST(Volumes, EqualLengthDevicesKeepDriveOrder) {
  // Both devices match equally well, so the answer shows that the earlier entry wins.
  const DeviceMap twins = {{"E:", "\\device\\cdrom0"}, {"F:", "\\device\\cdrom0"}};
  EXPECT_EQ(to_dos_path("\\Device\\CdRom0\\a", twins), (DosPath{"E:\\a", true}));
}

TEST(Volumes, DeviceMapEntries) {
  EXPECT_EQ(device_map_entry('c', "\\Device\\HarddiskVolume3\\\\"),
            (DeviceMapEntry{"C:", "\\device\\harddiskvolume3"}));
  // A device that is itself a drive link keeps its shape: the trailing backslash goes and the
  // letter is lowered, while the drive name stays upper case.
  EXPECT_EQ(device_map_entry('Z', "\\??\\Z:\\"), (DeviceMapEntry{"Z:", "\\??\\z:"}));
  // Only backslashes: nothing is left after trimming.
  EXPECT_EQ(device_map_entry('E', "\\\\"), std::nullopt);
}

TEST(Volumes, PathsInsideACopy) {
  const std::string root = shadow_copy_root(4);
  EXPECT_EQ(root, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy4\\");
  EXPECT_EQ(shadow_path_for("C:\\Users\\a.txt", root), root + "Users\\a.txt");
  // The drive is dropped: the caller picks copies of the path's own volume.
  EXPECT_EQ(shadow_path_for("D:\\Users\\a.txt", root), root + "Users\\a.txt");
  // The first ":\" lies after the extended prefix, and both backslashes behind the colon are
  // dropped.
  EXPECT_EQ(shadow_path_for("\\\\?\\C:\\\\x", root), root + "x");
  EXPECT_EQ(shadow_path_for("\\\\server\\share\\a.txt", root), std::nullopt);
  // A drive-relative path has no backslash after the colon.
  EXPECT_EQ(shadow_path_for("C:a.txt", root), std::nullopt);
  // 0xFF cannot occur in UTF-8, so the path is refused before it is joined.
  EXPECT_EQ(shadow_path_for("C:\\\xFF.txt", root), std::nullopt);
}

// Nine digits are the longest number taken; ten are refused whatever their value, and so is a
// letter after the digits.
TEST(Volumes, ShadowCopyNumbersFromDeviceNames) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"HarddiskVolumeShadowCopy1", 1u},
      {"harddiskvolumeshadowcopy64", 64u},
      {"HarddiskVolumeShadowCopy123456789", 123456789u},
      // Names the copy's root path would not reach.
      {"HarddiskVolumeShadowCopy07", std::nullopt},
      {"HarddiskVolumeShadowCopy0", std::nullopt},
      {"HarddiskVolumeShadowCopy", std::nullopt},
      {"HarddiskVolumeShadowCopy1x", std::nullopt},
      {"HarddiskVolumeShadowCopy1234567890", std::nullopt},
      {"HarddiskVolume3", std::nullopt},
      {"Nsi", std::nullopt},
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(shadow_copy_number(name), number) << name;
}

TEST(Volumes, DriveOfAPath) {
  EXPECT_EQ(drive_of("d:\\x"), "D:");
  EXPECT_EQ(drive_of("\\\\?\\C:\\x"), "C:");
  EXPECT_EQ(drive_of("\\\\server\\share\\x"), std::nullopt);
  // No character stands before the colon, so there is no letter to read.
  EXPECT_EQ(drive_of(":\\x"), std::nullopt);
}

TEST(Volumes, ACopyIsTiedToTheOneDriveOfItsSerial) {
  // E: and F: share 0x3333, so that serial names no single drive, while 0x2222 belongs to D:
  // alone.
  const std::vector<DriveSerial> drives = {{"C:", 0x1111}, {"D:", 0x2222}, {"E:", 0x3333}, {"F:", 0x3333}};
  EXPECT_EQ(drive_with_serial(0x2222, drives), "D:");
  EXPECT_EQ(drive_with_serial(0x4444, drives), std::nullopt);
  EXPECT_EQ(drive_with_serial(0x3333, drives), std::nullopt);  // a cloned disk: no guess
}

}  // namespace
}  // namespace quorv::responses
