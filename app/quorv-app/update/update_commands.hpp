#pragma once
// The update page's two commands as the console runs them: against the update
// server, the built-in manifest key and this machine (Windows build only).
#include "app/quorv-app/update/installer_maj.hpp"
#include "app/quorv-app/update/update_check.hpp"

namespace quorv::update {

UpdateCheck check_update();
InstallerReply installer_maj();

}  // namespace quorv::update
