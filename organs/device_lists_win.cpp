/*
 * Lists subkey names below HKEY_LOCAL_MACHINE. Empty names are removed after the bounded listing,
 * so they still count towards its limit.
 */
#include <algorithm>

#include "organs/device_lists.hpp"
#include "organs/registry_key.hpp"

namespace quorv::organs {

std::vector<std::string> list_enum_devices(std::string_view path) {
  std::vector<std::string> names =
      list_subkeys(open_registry_key(RegistryRoot::local_machine, path), kMostEnumeratedDevices);
  std::erase_if(names, [](const std::string& name) { return name.empty(); });
  return names;
}

}  // namespace quorv::organs
