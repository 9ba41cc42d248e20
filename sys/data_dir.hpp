#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace quorv::sys {

// The guard's data folder: "Quorvane" in the folder named by the APPDATA
// variable of the guard's process (for the service, the system account's
// profile). Not created here. Fails with "APPDATA introuvable".
std::expected<std::filesystem::path, std::string> data_dir();

}  // namespace quorv::sys

namespace quorv::sys {

// Where the guard's marker files live: the data folder, or, when it cannot be
// resolved, the protected product folder under ProgramData (never the system
// temporary folder, where any user may plant files). Created when missing.
std::expected<std::filesystem::path, std::string> marker_dir();

}  // namespace quorv::sys
