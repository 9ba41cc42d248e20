/*
 * Asks Windows which device lies behind each drive letter, which shadow copies the system lists,
 * and which serial number the volume under a folder bears. The drive map is read once per process
 * and shared by to_dos_path and drive_serials, while shadow copies and serials are asked for
 * afresh on each call. Folders on a volume are opened through one helper, and the object manager's
 * folder through entry points looked up in ntdll. Failure comes back as an empty optional, false
 * or a drive left out, with no error code.
 */
#include <windows.h>

#include <winternl.h>

#include <algorithm>

#include "responses/volumes.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::responses {
namespace {

constexpr DWORD kDeviceBufferUnits = 512;

// The object manager's folder listing, which MinGW's headers lack.
struct DirectoryEntry {
  UNICODE_STRING name;
  UNICODE_STRING type_name;
};
constexpr ACCESS_MASK kDirectoryQuery = 0x0001;
// Positive, so it passes the `status < 0` test as a success.
constexpr NTSTATUS kMoreEntries = 0x00000105;
constexpr NTSTATUS kNoMoreEntries = static_cast<NTSTATUS>(0x8000001A);
using OpenDirectory = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
using QueryDirectory = NTSTATUS(NTAPI*)(HANDLE, PVOID, ULONG, BOOLEAN, BOOLEAN, PULONG, PULONG);

FARPROC ntdll_function(const char* name) { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name); }

sys::Handle open_device_folder() {
  static const auto open =
      reinterpret_cast<OpenDirectory>(reinterpret_cast<void*>(ntdll_function("NtOpenDirectoryObject")));
  if (open == nullptr) return {};
  wchar_t path[] = L"\\Device";
  // Both lengths are in bytes: 14 for the seven characters, 16 with the terminator.
  UNICODE_STRING name{sizeof(path) - sizeof(wchar_t), sizeof(path), path};
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE folder = nullptr;
  if (open(&folder, kDirectoryQuery, &attributes) < 0) return {};
  return sys::Handle(folder);
}

DeviceMap read_device_map() {
  DeviceMap map;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
    wchar_t device[kDeviceBufferUnits] = {};
    // A letter that no device holds makes the call return 0, so unused letters simply stay out of
    // the map.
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
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
  return sys::Handle(CreateFileW(sys::widen(folder).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::optional<std::set<std::uint32_t>> shadow_copies_listed(QueryDirectory query, HANDLE folder, bool single) {
  // Each answer holds the entries and, in the same memory, the names they point to. So even the
  // one-entry mode needs room for more than one entry.
  std::vector<DirectoryEntry> buffer(single ? 64 : 1024);
  const auto buffer_bytes = static_cast<ULONG>(buffer.size() * sizeof(DirectoryEntry));
  std::set<std::uint32_t> listed;
  ULONG context = 0;
  // Only the first call restarts the listing; after that, `context` carries the position from one
  // call to the next.
  for (bool restart = true;; restart = false) {
    ULONG returned = 0;
    const NTSTATUS status = query(folder, buffer.data(), buffer_bytes, single, restart, &context, &returned);
    // Must come before the sign test: this status is negative too, and the normal end would
    // otherwise pass for a failure.
    if (status == kNoMoreEntries) return listed;
    if (status < 0) return std::nullopt;
    // The entries end with an empty one, or where the answer ends.
    const std::size_t entries = single ? 1 : std::min<std::size_t>(returned / sizeof(DirectoryEntry), buffer.size());
    for (std::size_t i = 0; i < entries && buffer[i].name.Buffer != nullptr; ++i) {
      // Length counts bytes, and the name need not end with a null, hence the explicit length in
      // characters.
      const UNICODE_STRING& name = buffer[i].name;
      if (const auto n = shadow_copy_number(sys::narrow(std::wstring_view(name.Buffer, name.Length / sizeof(wchar_t)))))
        listed.insert(*n);
    }
    // A batch that does not announce more is the last one. In single mode each success brings one
    // entry, so the loop runs until kNoMoreEntries.
    if (!single && status != kMoreEntries) return listed;
  }
}

}  // namespace

// Drive letters added or changed after the first call are not seen.
const DeviceMap& dos_device_map() {
  // Built once; concurrent first callers wait for that build.
  static const DeviceMap map = read_device_map();
  return map;
}

std::optional<DosPath> to_dos_path(std::string_view path) { return to_dos_path(path, dos_device_map()); }

bool shadow_copy_present(std::uint32_t n) {
  sys::Handle root = open_folder(shadow_copy_root(n));
  BY_HANDLE_FILE_INFORMATION info{};
  // Opening the root is not enough: it must also answer a query.
  return root && GetFileInformationByHandle(root.get(), &info);
}

// Nothing means the folder could not be listed; an empty set means it was listed and holds no
// shadow copy.
std::optional<std::set<std::uint32_t>> listed_shadow_copies() {
  static const auto query =
      reinterpret_cast<QueryDirectory>(reinterpret_cast<void*>(ntdll_function("NtQueryDirectoryObject")));
  const sys::Handle folder = open_device_folder();
  if (query == nullptr || !folder) return std::nullopt;
  // Many entries a call; one at a time where the system does not hand out more.
  if (auto listed = shadow_copies_listed(query, folder.get(), false)) return listed;
  // Starts over with a new set and a restarted listing, so nothing from the failed attempt is
  // mixed in.
  return shadow_copies_listed(query, folder.get(), true);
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
  // The backslash matters: "C:" alone would mean the current folder on that drive, not its root.
  for (const DeviceMapEntry& entry : dos_device_map())
    if (const auto serial = volume_serial(entry.drive + "\\")) drives.push_back({entry.drive, *serial});
  return drives;
}

}  // namespace quorv::responses
