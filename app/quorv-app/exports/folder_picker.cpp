/*
 * Shortens dialog titles, chooses where the folder dialog opens, and remembers the last chosen
 * folder for the life of the process.
 */
#include "app/quorv-app/exports/folder_picker.hpp"

#include <mutex>

namespace quorv::exports {
namespace {

// Guards `remembered`; both functions below take it, as exports may run on different threads.
std::mutex remembered_mutex;
std::optional<std::filesystem::path> remembered;

}  // namespace

// Cuts at the first byte of the character after the limit, so no character is split. With a limit
// of 2, "éab" is cut at byte 3 and gives "éa".
std::string dialog_title(std::string_view titre) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < titre.size(); ++i) {
    // A character starts at every byte that is not a UTF-8 continuation byte.
    if ((static_cast<unsigned char>(titre[i]) & 0xC0) != 0x80 && characters++ == kDialogTitleMax)
      return std::string(titre.substr(0, i));
  }
  return std::string(titre);
}

std::optional<std::filesystem::path> opening_folder(
    const std::optional<std::filesystem::path>& remembered_folder,
    const std::function<bool(const std::filesystem::path&)>& is_directory,
    const std::optional<std::filesystem::path>& user_profile) {
  // The remembered folder may have been deleted since, so it is checked again. The fallback below
  // is not checked.
  if (remembered_folder && is_directory(*remembered_folder)) return remembered_folder;
  if (user_profile) return *user_profile / "Documents";
  return std::nullopt;
}

std::optional<std::filesystem::path> last_chosen_folder() {
  std::lock_guard lock(remembered_mutex);
  // The copy is made while the lock is held.
  return remembered;
}

void remember_chosen_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(remembered_mutex);
  remembered = folder;
}

}  // namespace quorv::exports
