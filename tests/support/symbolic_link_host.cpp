/*
 * Makes real links with the standard library and ties each to an object that removes it at the end
 * of its life. The object is built only once the link exists, so a failed call gives back the
 * system's message and leaves nothing to remove.
 */
#include <system_error>
#include <utility>

#include "tests/support/symbolic_link.hpp"

namespace quorv::testing {

std::expected<SymbolicLink, std::string> SymbolicLink::to_folder(const std::filesystem::path& target,
                                                                 const std::filesystem::path& link, LinkSeen) {
  std::error_code error;
  std::filesystem::create_directory_symlink(target, link, error);
  if (error) return std::unexpected(error.message());
  return SymbolicLink(link, true);
}

std::expected<SymbolicLink, std::string> SymbolicLink::to_file(const std::filesystem::path& target,
                                                               const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  if (error) return std::unexpected(error.message());
  return SymbolicLink(link, false);
}

// Emptying the source's path leaves one owner: the moved-from object's destructor then removes
// nothing.
SymbolicLink::SymbolicLink(SymbolicLink&& other) noexcept
    : link_(std::exchange(other.link_, {})), folder_(other.folder_) {}

SymbolicLink::~SymbolicLink() {
  std::error_code ignored;  // the code under test may have removed it
  if (!link_.empty()) std::filesystem::remove(link_, ignored);
}

}  // namespace quorv::testing
