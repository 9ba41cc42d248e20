// The inventory over the console user's folders, read with that user's
// rights: the guard runs as the system account and must read nothing of the
// profile that the user could not.
#include "organs/browser/extension_inventory.hpp"
#include "organs/console_user.hpp"
#include "organs/console_user_rights.hpp"

namespace quorv::organs {

ExtensionInventory inventory_extensions() {
  const ApplicationDataFolders folders{console_local_folder(), console_roaming_folder()};
  const ConsoleUserRights rights;
  return inventory_extensions_in(folders);
}

}  // namespace quorv::organs
