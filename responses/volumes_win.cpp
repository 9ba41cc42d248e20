#include <windows.h>

#include <algorithm>

#include "responses/volumes.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::responses {
namespace {

constexpr DWORD kDeviceBufferUnits = 512;

DeviceMap read_device_map() {
  DeviceMap map;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
    wchar_t device[kDeviceBufferUnits] = {};
    const DWORD written = QueryDosDeviceW(drive, device, kDeviceBufferUnits);
    if (written == 0) continue;
    // The answer is a list of strings; the first one is the drive's device.
    const std::wstring_view first(device, wcsnlen(device, std::min(written, kDeviceBufferUnits)));
    if (auto entry = device_map_entry(letter, sys::narrow(first))) map.push_back(std::move(*entry));
  }
  return map;
}

// Opened for its attributes only, following links, as a folder may be.
sys::Handle open_folder(std::string_view folder) {
  return sys::Handle(CreateFileW(sys::widen(folder).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

const DeviceMap& dos_device_map() {
  // Built once; concurrent first callers wait for that build.
  static const DeviceMap map = read_device_map();
  return map;
}

std::optional<DosPath> to_dos_path(std::string_view path) { return to_dos_path(path, dos_device_map()); }

bool shadow_copy_present(std::uint32_t n) {
  sys::Handle root = open_folder(shadow_copy_root(n));
  BY_HANDLE_FILE_INFORMATION info{};
  return root && GetFileInformationByHandle(root.get(), &info);
}

std::optional<std::uint32_t> volume_serial(std::string_view folder) {
  sys::Handle opened = open_folder(folder);
  DWORD serial = 0;
  if (!opened || !GetVolumeInformationByHandleW(opened.get(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
    return std::nullopt;
  return serial;
}

std::vector<DriveSerial> drive_serials() {
  std::vector<DriveSerial> drives;
  for (const DeviceMapEntry& entry : dos_device_map())
    if (const auto serial = volume_serial(entry.drive + "\\")) drives.push_back({entry.drive, *serial});
  return drives;
}

}  // namespace quorv::responses
