#pragma once
// The restore's file system on Windows.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "reactions/shadow_restore.hpp"
#include "responses/volumes.hpp"

namespace quorv::substrate {

// Copies are read under `copy_root` (the shadow copies' device roots; tests
// put folders there), device paths are converted through the system's map,
// and each copy is tied to a drive by its volume's serial number. Windows
// build only.
std::unique_ptr<RestoreFiles> system_restore_files(
    std::function<std::string(std::uint32_t)> copy_root = responses::shadow_copy_root);

}  // namespace quorv::substrate
