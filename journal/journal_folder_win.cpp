#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <array>
#include <system_error>

#include "journal/journal_folder.hpp"
#include "sys/known_folders.hpp"
#include "sys/utf.hpp"

namespace quorv::journal {
namespace {

// The owners tried in turn: the system account, then the Administrators group.
constexpr std::array<const wchar_t*, 2> kOwners = {L"O:SY", L"O:BA"};

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = sys::widen(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  if (length == 0 || length >= needed) return std::string();
  value.resize(length);
  return sys::narrow(value);
}

DWORD attributes_of(const std::filesystem::path& path) { return GetFileAttributesW(path.c_str()); }

bool is_plain_directory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const std::wstring& sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
      descriptor_ = nullptr;
  }
  ~SecurityDescriptor() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

  [[nodiscard]] PSECURITY_DESCRIPTOR get() const { return descriptor_; }
  [[nodiscard]] PSID owner() const {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (descriptor_ == nullptr || !GetSecurityDescriptorOwner(descriptor_, &owner, &defaulted)) return nullptr;
    return owner;
  }
  [[nodiscard]] PACL dacl() const {
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (descriptor_ == nullptr || !GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted)) return nullptr;
    return present ? dacl : nullptr;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Creates the folder already owned by the system account (or the
// Administrators group) and protected; a caller who may give it neither owner
// does not create it.
bool create_protected_folder(const std::filesystem::path& folder) {
  for (const wchar_t* owner : kOwners) {
    SecurityDescriptor descriptor(std::wstring(owner) + kJournalFolderSddl);
    if (descriptor.get() == nullptr) continue;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (CreateDirectoryW(folder.c_str(), &attributes)) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Applied again on every call with enough rights, which restores an access
// list that was changed. Failures are silent: a user's tool still reads.
void protect_folder(const std::filesystem::path& folder) {
  std::wstring path = folder.wstring();
  for (const wchar_t* owner : kOwners) {
    SecurityDescriptor descriptor(std::wstring(owner) + kJournalFolderSddl);
    if (descriptor.owner() == nullptr || descriptor.dacl() == nullptr) continue;
    if (SetNamedSecurityInfoW(
            path.data(), SE_FILE_OBJECT,
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
            descriptor.owner(), nullptr, descriptor.dacl(), nullptr) == ERROR_SUCCESS)
      return;
  }
  SecurityDescriptor descriptor(kJournalFolderSddl);
  if (descriptor.dacl() != nullptr)
    SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, descriptor.dacl(), nullptr);
}

// The product folder or the journal folder: created protected when missing;
// refused when it is a link or junction, which could send the writer's
// renames and deletions elsewhere.
bool prepare_folder(const std::filesystem::path& folder) {
  if (attributes_of(folder) == INVALID_FILE_ATTRIBUTES && create_protected_folder(folder)) return true;
  // Present already, or made by someone else meanwhile.
  if (!is_plain_directory(attributes_of(folder))) return false;
  protect_folder(folder);
  return true;
}

}  // namespace

std::optional<std::filesystem::path> journal_dir() {
  const std::optional<std::string> text = journal_folder_path(environment_variable, [](const std::string& path) {
    return is_plain_directory(attributes_of(sys::widen(path)));
  });
  if (!text) return std::nullopt;
  const std::filesystem::path journal(sys::widen(*text));
  const std::filesystem::path product = journal.parent_path();
  const std::filesystem::path base = product.parent_path();
  std::error_code error;
  std::filesystem::create_directories(base, error);
  if (!std::filesystem::is_directory(base, error)) return std::nullopt;
  if (!prepare_folder(product) || !prepare_folder(journal)) return std::nullopt;
  return journal;
}

FoundJournalDir find_journal_dir() {
  const std::optional<std::filesystem::path> program_data = sys::known_folder(sys::KnownFolder::ProgramData);
  if (!program_data) return std::unexpected(std::string(kProgramDataNotFound));
  return find_journal_dir_under(*program_data);
}

FoundJournalDir find_journal_dir_under(const std::filesystem::path& program_data) {
  // Both the product folder and the journal folder must be plain folders: a
  // link or junction at either could show another folder's files as the
  // guard's journal, which the guard itself would refuse.
  const std::filesystem::path product = program_data / L"Quorvane";
  const std::filesystem::path journal = product / L"journal";
  for (const std::filesystem::path& folder : {product, journal}) {
    const DWORD attributes = attributes_of(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
      return std::unexpected(std::string(kJournalFolderUnreadable));
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return std::unexpected(std::string(kJournalFolderIsLink));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::unexpected(std::string(kJournalFolderNotAFolder));
  }
  return journal;
}

}  // namespace quorv::journal
