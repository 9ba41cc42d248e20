#pragma once
// Where an export is saved: the system's folder dialog, shown on a thread of
// its own, opening in the folder chosen last during this run of the console.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::exports {

inline constexpr std::size_t kDialogTitleMax = 200;

// The first 200 characters (Unicode scalar values) of the title; a character
// is never cut in the middle.
std::string dialog_title(std::string_view titre);

// The folder the dialog opens in: the remembered folder while it is an
// existing directory, else "Documents" under the user's profile folder, else
// none (the system chooses).
std::optional<std::filesystem::path> opening_folder(
    const std::optional<std::filesystem::path>& remembered,
    const std::function<bool(const std::filesystem::path&)>& is_directory,
    const std::optional<std::filesystem::path>& user_profile);

// The folder chosen last in this process; never written to disk.
std::optional<std::filesystem::path> last_chosen_folder();
void remember_chosen_folder(const std::filesystem::path& folder);

// Shows the dialog and blocks until it closes; none when the user cancelled or
// the dialog could not be shown. A choice is remembered for the next export.
std::optional<std::filesystem::path> pick_destination_folder(std::string_view titre);

}  // namespace quorv::exports
