/*
 * Each command forwards to the overload that takes its dependencies; temporaries made for the call
 * live until it has returned.
 */
#include "app/quorv-app/update/update_commands.hpp"

#include "app/quorv-app/update/system_effects.hpp"
#include "app/quorv-app/update/winhttp_connection.hpp"

namespace quorv::update {

UpdateCheck check_update() { return check_update(*update_server(), MANIFEST_PUBLIC_KEY); }

InstallerReply installer_maj() { return installer_maj(*update_server(), MANIFEST_PUBLIC_KEY, *system_effects()); }

}  // namespace quorv::update
