#pragma once
// Programs seen using the camera, the microphone or screen capture, and the
// list the snapshot and the emergency report show of them.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quorv::organs {

enum class DeviceUseKind : std::uint8_t { webcam = 0, microphone = 1, screen = 2 };

// The catalogue key of a device kind: "device.webcam", "device.microphone", "device.screen".
std::string_view device_use_key(DeviceUseKind kind);

struct DeviceUse {
  std::string program;
  DeviceUseKind kind = DeviceUseKind::webcam;
  // Named by its package family rather than by an executable's file name;
  // not part of the entry's identity.
  bool packaged = false;
  friend bool operator==(const DeviceUse& a, const DeviceUse& b) { return a.program == b.program && a.kind == b.kind; }
  friend auto operator<=>(const DeviceUse& a, const DeviceUse& b) {
    return std::tie(a.program, a.kind) <=> std::tie(b.program, b.kind);
  }
};

// Each pair once.
using DeviceUseSet = std::set<DeviceUse>;

struct DeviceUseItem {
  std::string_view kind;  // the catalogue key
  std::string program;
  friend bool operator==(const DeviceUseItem&, const DeviceUseItem&) = default;
};

// One item per element, in the set's own order.
std::vector<DeviceUseItem> devices_in_use_list(const DeviceUseSet& devices);

// The privacy consent store: for each application that asked for a
// capability, when it last started and stopped using it.
inline constexpr std::string_view kConsentStoreKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";

struct DeviceCapability {
  DeviceUseKind kind;
  std::string_view name;
};
inline constexpr std::array<DeviceCapability, 4> DEVICE_CAPABILITIES = {{
    {DeviceUseKind::webcam, "webcam"},
    {DeviceUseKind::microphone, "microphone"},
    {DeviceUseKind::screen, "graphicsCaptureProgrammatic"},
    {DeviceUseKind::screen, "graphicsCaptureWithoutBorder"},
}};

// The name shown for a consent-store application key: an executable's file
// name for a non-packaged application (its path is spelled with '#'), a
// package family name without its publisher suffix, else the key name.
std::string app_display_name(std::string_view key_name);

// In use now: a last start is recorded and not zero, and no last stop is (or it is zero).
bool device_in_use_now(std::optional<std::uint64_t> last_start, std::optional<std::uint64_t> last_stop);

// One application key of the consent store: below a capability's key for a
// packaged application, below its NonPackaged key for the others.
struct ConsentKey {
  std::uint8_t capability = 0;  // index in DEVICE_CAPABILITIES
  bool packaged = false;
  std::string name;
  friend auto operator<=>(const ConsentKey&, const ConsentKey&) = default;
};

// The store as a reading sees it: its application keys' names, and whether a
// key's application uses its device now.
class ConsentStoreSource {
 public:
  virtual ~ConsentStoreSource() = default;
  // Every application key listed, and how many more a key held past the
  // listing's bound.
  virtual std::vector<ConsentKey> application_keys(std::size_t& passed_over) = 0;
  virtual bool in_use(const ConsentKey& key) = 0;
};

// Names listed below one key of the store: any program of the user may write
// thousands there, and a name costs little next to its values.
inline constexpr std::size_t kMostConsentNames = 65536;
// Application keys whose values one reading reads; at most half of them are
// keys in use at their last reading.
inline constexpr std::size_t kConsentValuesEachReading = 1024;

struct ConsentReading {
  // In key order (capability, packaged or not, name); an application using
  // both screen capabilities twice.
  std::vector<DeviceUse> uses;
  // Keys listed whose values this reading did not read (they stand as an
  // earlier reading left them, or are not yet known), and keys not listed.
  std::size_t unread = 0;
};

// Reads every key of a store larger than a reading takes over several
// readings: each reading reads the values of the keys last seen in use, then
// continues past the last key the previous one read. Not safe to share
// between threads; one reading at a time.
class ConsentStoreReader {
 public:
  ConsentReading read(ConsentStoreSource& store);

 private:
  std::set<ConsentKey> in_use_;  // as each key's last reading found it
  std::optional<ConsentKey> swept_;
  std::optional<ConsentKey> rechecked_;
};

// The console user's uses, read under HKEY_USERS by the user's SID, else
// under the guard's own HKEY_CURRENT_USER, for each capability.
ConsentReading devices_in_use(ConsentStoreReader& reader);

}  // namespace quorv::organs
