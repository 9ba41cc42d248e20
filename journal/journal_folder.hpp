#pragma once
// Where the journal folder is: `<ProgramData>\Quorvane\journal`.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::journal {

// The journal folders' access list: full access for the system account and
// Administrators, read for Users, nothing inherited.
inline constexpr const wchar_t* kJournalFolderSddl = L"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GR;;;BU)";

// The guard's choice of the folder's path, as text: under the first of the
// environment variables ProgramData and ALLUSERSPROFILE that is set and not
// empty, else under SystemDrive (trailing separators removed) followed by
// "\ProgramData", else under C:\ProgramData when that is a plain directory.
// `variable` gives a variable's value (none when unset); `plain_directory`
// tells whether a path is a directory that is not a link.
std::optional<std::string> journal_folder_path(
    const std::function<std::optional<std::string>(const char* name)>& variable,
    const std::function<bool(const std::string& path)>& plain_directory);

// The guard's journal folder, created when missing. The folders `Quorvane` and
// `journal` are given the system account (or else the Administrators group)
// as owner and a protected access list: full access for both, read access for
// the Users group. None when no base folder is found, the folder cannot be
// created, or either folder is a link or junction. Failing to change the
// owner or access list of an existing folder is not an error, so a user's
// tool still gets the folder.
std::optional<std::filesystem::path> journal_dir();

// Why the console cannot read what stands where the journal folder should be.
inline constexpr std::string_view kJournalFolderIsLink = "le dossier du journal est un lien ou une jonction";
inline constexpr std::string_view kJournalFolderNotAFolder = "le dossier du journal n'est pas un dossier";
inline constexpr std::string_view kJournalFolderUnreadable = "les attributs du dossier du journal ne se lisent pas";
inline constexpr std::string_view kProgramDataNotFound = "le dossier ProgramData est introuvable";

// The journal folder the console found: none when nothing is there (no
// journal yet); one of the reasons above when what is there cannot be read as
// the journal folder, or when the ProgramData folder itself is not known.
using FoundJournalDir = std::expected<std::optional<std::filesystem::path>, std::string>;

// The console's look-up: the existing folder under the ProgramData known
// folder, never created and never taken from the environment. The product
// folder and the journal folder must each be a plain folder, not a link or
// junction.
FoundJournalDir find_journal_dir();

// The same look-up under the given ProgramData folder.
FoundJournalDir find_journal_dir_under(const std::filesystem::path& program_data);

}  // namespace quorv::journal
