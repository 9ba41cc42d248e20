#pragma once
// Who may change a folder, judged on its owner and access list as plain data:
// the service's program must lie where only administrators can replace it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv::guard {

struct AccessEntry {
  bool allow = true;
  std::string sid;  // string form, e.g. "S-1-5-32-545"
  std::uint32_t mask = 0;
  bool inherit_only = false;  // applies to what the folder holds, not to the folder
};

struct FolderAccess {
  std::string owner;                             // string form of the owner's SID
  std::optional<std::vector<AccessEntry>> dacl;  // none: no access list, everyone may do anything
};

// True when someone other than the system, the administrators, the installer
// service or `administrator_account` (the account of the administrator who
// installs, when known to be one) may add, replace or delete files in the
// folder, or change its access list: an allow entry granting such a right to
// anyone else, or an owner who is anyone else (an owner may always rewrite
// the access list). Deny entries are not weighed: a folder they alone protect
// still counts as writable.
bool writable_by_non_administrators(const FolderAccess& access,
                                    const std::optional<std::string>& administrator_account);

}  // namespace quorv::guard
