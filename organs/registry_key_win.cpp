/*
 * Opens registry keys for reading, then lists or reads what they hold. Both open_registry_key
 * overloads end in open_below, which turns a failed open into an empty RegistryKey instead of an
 * error. The list and read functions test opened() first, so a caller can pass such a key straight
 * on and get nothing back.
 */
#include <windows.h>

#include "organs/registry_key.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

RegistryKey open_below(HKEY parent, std::string_view subkey) {
  HKEY key = nullptr;
  // An unopened parent is turned away before the call, so after a chain of opens it is enough to
  // test the last key.
  if (parent == nullptr || RegOpenKeyExW(parent, sys::widen(subkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return RegistryKey();
  return RegistryKey(key);
}

HKEY root_key(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::local_machine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::current_user: return HKEY_CURRENT_USER;
    case RegistryRoot::users: return HKEY_USERS;
  }
  return nullptr;
}

}  // namespace

void RegistryKey::close() {
  // raw_ is emptied as the handle goes to RegCloseKey, so a moved-from key closes nothing.
  if (raw_ != nullptr) RegCloseKey(static_cast<HKEY>(std::exchange(raw_, nullptr)));
}

RegistryKey open_registry_key(RegistryRoot root, std::string_view subkey) { return open_below(root_key(root), subkey); }

RegistryKey open_registry_key(const RegistryKey& parent, std::string_view subkey) {
  return open_below(static_cast<HKEY>(parent.get()), subkey);
}

std::vector<std::string> list_subkeys(const RegistryKey& key, std::size_t limit) {
  std::vector<std::string> names;
  if (!key.opened()) return names;
  for (DWORD index = 0; index < limit; ++index) {
    wchar_t name[512] = {};
    // Set afresh on each turn because the call overwrites it. Going in, it counts the terminator;
    // coming out, it does not: "Alpha" comes back as 5.
    DWORD length = 512;
    if (RegEnumKeyExW(static_cast<HKEY>(key.get()), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.push_back(sys::narrow(std::wstring_view(name, length)));
  }
  return names;
}

}  // namespace quorv::organs

namespace quorv::organs {

std::vector<std::string> list_value_names(const RegistryKey& key, std::size_t limit) {
  std::vector<std::string> names;
  if (!key.opened()) return names;
  for (DWORD index = 0; index < limit; ++index) {
    wchar_t name[512] = {};
    DWORD length = 512;
    if (RegEnumValueW(static_cast<HKEY>(key.get()), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.push_back(sys::narrow(std::wstring_view(name, length)));
  }
  return names;
}

std::optional<std::uint64_t> read_qword_value(const RegistryKey& key, std::string_view name) {
  if (!key.opened()) return std::nullopt;
  // The zero start matters for short data: a REG_DWORD of 5 fills the low four bytes, the upper
  // four stay zero, and the result is 5.
  std::uint64_t value = 0;
  DWORD size = sizeof(value);
  if (RegQueryValueExW(static_cast<HKEY>(key.get()), sys::widen(name).c_str(), nullptr, nullptr,
                       reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

}  // namespace quorv::organs
