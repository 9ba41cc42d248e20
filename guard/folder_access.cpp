/*
 * Judges a folder from plain data, without asking the system: the owner first, then a missing
 * access list, then the entries until one gives a changing right to an untrusted account. SIDs are
 * compared as exact text, so callers must supply them in the same string form.
 */
#include "guard/folder_access.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace quorv::guard {
namespace {

constexpr std::array<std::string_view, 3> kTrustedSids = {
    "S-1-5-18",                                                        // the local system account
    "S-1-5-32-544",                                                    // Administrators
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

// Rights that let a caller put a file of its own in the folder, take one away,
// or give itself those rights.
constexpr std::uint32_t kAddFile = 0x0002;
constexpr std::uint32_t kAddSubfolder = 0x0004;
constexpr std::uint32_t kDeleteChild = 0x0040;
constexpr std::uint32_t kDelete = 0x00010000;
constexpr std::uint32_t kWriteDac = 0x00040000;
constexpr std::uint32_t kWriteOwner = 0x00080000;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kChangingRights =
    kAddFile | kAddSubfolder | kDeleteChild | kDelete | kWriteDac | kWriteOwner | kGenericAll | kGenericWrite;

}  // namespace

bool writable_by_non_administrators(const FolderAccess& access,
                                    const std::optional<std::string>& administrator_account) {
  const auto trusted = [&](std::string_view sid) {
    // An empty SID matches nothing, not even an empty administrator account, so an owner that
    // could not be read counts as untrusted.
    return std::ranges::find(kTrustedSids, sid) != kTrustedSids.end() ||
           (administrator_account && !sid.empty() && sid == *administrator_account);
  };
  if (!trusted(access.owner)) return true;
  if (!access.dacl) return true;
  // Mask 0x001200A9 shares no bit with kChangingRights; 0x001301BF does, with 0x0002, 0x0004 and
  // 0x00010000. An empty list has no entry to match and gives false.
  return std::ranges::any_of(*access.dacl, [&](const AccessEntry& e) {
    return e.allow && !e.inherit_only && (e.mask & kChangingRights) != 0 && !trusted(e.sid);
  });
}

}  // namespace quorv::guard
