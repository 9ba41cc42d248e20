// The consent store lives in each user's hive; the guard runs as the system
// account, so the console user's hive is opened below HKEY_USERS.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "organs/console_user.hpp"
#include "organs/device_use.hpp"
#include "organs/registry_key.hpp"

namespace quorv::organs {
namespace {

constexpr std::string_view kNonPackaged = "NonPackaged";

// The user's consent store, and the current user's as a fallback for each
// capability the first lacks. Each is opened once a reading: where a store is
// missing (as before any program asked for a device) so are its capabilities.
class ConsentStores {
 public:
  explicit ConsentStores(const std::optional<ConsoleUser>& user) {
    if (user)
      user_store_ =
          open_registry_key(RegistryRoot::users, std::string(user->sid) + "\\" + std::string(kConsentStoreKey));
  }

  RegistryKey capability(std::string_view name) {
    if (user_store_.opened()) {
      RegistryKey key = open_registry_key(user_store_, name);
      if (key.opened()) return key;
    }
    if (!current_store_) current_store_ = open_registry_key(RegistryRoot::current_user, kConsentStoreKey);
    return current_store_->opened() ? open_registry_key(*current_store_, name) : RegistryKey{};
  }

 private:
  RegistryKey user_store_;
  std::optional<RegistryKey> current_store_;
};

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void read_application(const RegistryKey& parent, const std::string& name, DeviceUseKind kind, bool packaged,
                      std::vector<DeviceUse>& uses) {
  const RegistryKey application = open_registry_key(parent, name);
  if (!application.opened()) return;
  if (device_in_use_now(read_qword_value(application, "LastUsedTimeStart"),
                        read_qword_value(application, "LastUsedTimeStop")))
    uses.push_back({app_display_name(name), kind, packaged});
}

}  // namespace

std::vector<DeviceUse> devices_in_use() {
  ConsentStores stores(console_user_cached());
  std::vector<DeviceUse> uses;
  for (const DeviceCapability& capability : DEVICE_CAPABILITIES) {
    const RegistryKey key = stores.capability(capability.name);
    // Opened by its name, which the registry compares without regard to
    // case: packaged applications listed before it cannot push it past the
    // bound.
    const RegistryKey unpackaged = open_registry_key(key, kNonPackaged);
    std::size_t packaged = 0;
    for (const std::string& name : list_subkeys(key, kMostConsentApplications + 1)) {
      if (ascii_iequals(name, kNonPackaged)) continue;
      if (packaged++ == kMostConsentApplications) break;
      read_application(key, name, capability.kind, true, uses);
    }
    for (const std::string& application : list_subkeys(unpackaged, kMostConsentApplications))
      read_application(unpackaged, application, capability.kind, false, uses);
  }
  return uses;
}

}  // namespace quorv::organs
