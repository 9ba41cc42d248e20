#pragma once
// Device paths and shadow copies: the kernel trace names files by their volume
// device (\Device\HarddiskVolume3\Users\a.txt), the user and the file system
// calls by drive letter (C:\Users\a.txt); earlier versions of a file lie in the
// volume shadow copies, reached through the GLOBALROOT device namespace.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::responses {

inline constexpr std::string_view SHADOW_COPY_PREFIX = "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy";

// A drive letter and the NT device behind it.
struct DeviceMapEntry {
  std::string drive;   // "C:"
  std::string device;  // lower case, no trailing backslash: "\device\harddiskvolume3"
  friend bool operator==(const DeviceMapEntry&, const DeviceMapEntry&) = default;
};

// In drive-letter order; letters without a device are absent.
using DeviceMap = std::vector<DeviceMapEntry>;

// The entry for a letter from the system's answer (its first string); none
// when nothing remains once trailing backslashes are gone.
std::optional<DeviceMapEntry> device_map_entry(char letter, std::string_view device);

struct DosPath {
  std::string path;
  bool converted = false;  // given in device form and rewritten
  friend bool operator==(const DosPath&, const DosPath&) = default;
};

// A device path rewritten on its drive (the longest matching device wins, so
// volume 12 is never taken for volume 1); a drive-letter, UNC or extended path
// as given; none for anything else, or a device without a drive letter.
std::optional<DosPath> to_dos_path(std::string_view path, const DeviceMap& map);

// "\\?\GLOBALROOT\Device\HarddiskVolumeShadowCopy<n>\".
std::string shadow_copy_root(std::uint32_t n);

// The number of a shadow copy's device from its name in the object
// manager's \Device folder ("HarddiskVolumeShadowCopy12", in any case); none
// for any other name, or a number the copy's root path would not name.
std::optional<std::uint32_t> shadow_copy_number(std::string_view device_name);

// The path's place inside a shadow copy: the root followed by what comes after
// the path's first ":\". The drive is dropped, so the caller picks copies of
// the path's own volume. None for a path without ":\" or not valid UTF-8.
std::optional<std::string> shadow_path_for(std::string_view path, std::string_view shadow_root);

// The drive of a drive-letter path ("C:", upper case): the letter before its
// first ":\"; none when there is none.
std::optional<std::string> drive_of(std::string_view dos_path);

// A drive and the serial number of its volume.
struct DriveSerial {
  std::string drive;  // "C:"
  std::uint32_t serial = 0;
};

// The one drive whose volume carries this serial number; none when no drive
// or several do (a cloned disk), so a copy is never tied to a volume by guess.
std::optional<std::string> drive_with_serial(std::uint32_t serial, const std::vector<DriveSerial>& drives);

// Windows build only:

// The system's drive letters and their devices, read once per process.
const DeviceMap& dos_device_map();

// to_dos_path against the system's map.
std::optional<DosPath> to_dos_path(std::string_view path);

// Whether shadow copy n can be read; any error counts as absent.
bool shadow_copy_present(std::uint32_t n);

// The numbers of the shadow copy devices in the object manager's \Device
// folder: a copy that is not listed there cannot be opened. None when the
// folder cannot be read.
std::optional<std::set<std::uint32_t>> listed_shadow_copies();

// The serial number of the volume a folder lies on. A shadow copy carries the
// serial number of the volume it is a copy of, which ties it to that drive.
std::optional<std::uint32_t> volume_serial(std::string_view folder);

// The drives of the device map with their volume serial numbers; drives that
// do not answer are left out.
std::vector<DriveSerial> drive_serials();

}  // namespace quorv::responses
