#pragma once
// The installer command's effects on this machine (Windows build only).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/quorv-app/update/installer_effects.hpp"

namespace quorv::update {

// The signer subject (the X.500 text of the signing certificate's subject) of
// a file whose Authenticode signature verifies; revocation is not checked.
SignerSubject signer_subject(std::string_view path);

// Starts the program through the shell with the default verb; nobody waits for it.
bool launch_installer(std::string_view path);

// The system as it is. `console_path` stands for the console's own program
// file when given: tests compare an installer with a signed stand-in.
std::unique_ptr<InstallerEffects> system_effects(std::optional<std::string> console_path = std::nullopt);

}  // namespace quorv::update
