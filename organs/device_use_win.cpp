// The consent store lives in each user's hive; the guard runs as the system
// account, so the console user's hive is opened below HKEY_USERS.
#include <windows.h>

#include <array>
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

// The store's application keys, each capability's key opened once a reading.
class RegistryConsentStore final : public ConsentStoreSource {
 public:
  RegistryConsentStore() {
    ConsentStores stores(console_user_cached());
    for (std::size_t c = 0; c < DEVICE_CAPABILITIES.size(); ++c) {
      packaged_[c] = stores.capability(DEVICE_CAPABILITIES[c].name);
      // Opened by its name, which the registry compares without regard to
      // case.
      unpackaged_[c] = open_registry_key(packaged_[c], kNonPackaged);
    }
  }

  std::vector<ConsentKey> application_keys(std::size_t& passed_over) override {
    std::vector<ConsentKey> keys;
    for (std::size_t c = 0; c < DEVICE_CAPABILITIES.size(); ++c) {
      for (std::string& name : names(packaged_[c], passed_over))
        if (!ascii_iequals(name, kNonPackaged)) keys.push_back({static_cast<std::uint8_t>(c), true, std::move(name)});
      for (std::string& name : names(unpackaged_[c], passed_over))
        keys.push_back({static_cast<std::uint8_t>(c), false, std::move(name)});
    }
    return keys;
  }

  bool in_use(const ConsentKey& key) override {
    const RegistryKey& parent = key.packaged ? packaged_[key.capability] : unpackaged_[key.capability];
    const RegistryKey application = open_registry_key(parent, key.name);
    return application.opened() && device_in_use_now(read_qword_value(application, "LastUsedTimeStart"),
                                                     read_qword_value(application, "LastUsedTimeStop"));
  }

 private:
  // The key's subkey names up to the bound; those past it counted.
  static std::vector<std::string> names(const RegistryKey& key, std::size_t& passed_over) {
    std::vector<std::string> listed = list_subkeys(key, kMostConsentNames);
    DWORD subkeys = 0;
    if (listed.size() == kMostConsentNames &&
        RegQueryInfoKeyW(static_cast<HKEY>(key.get()), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys > listed.size())
      passed_over += subkeys - listed.size();
    return listed;
  }

  std::array<RegistryKey, DEVICE_CAPABILITIES.size()> packaged_;
  std::array<RegistryKey, DEVICE_CAPABILITIES.size()> unpackaged_;
};

}  // namespace

ConsentReading devices_in_use(ConsentStoreReader& reader) {
  RegistryConsentStore store;
  return reader.read(store);
}

}  // namespace quorv::organs
