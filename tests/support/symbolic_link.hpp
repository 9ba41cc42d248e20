#pragma once
// Symbolic links for the tests of code that must never follow one. Wine's own
// calls make no link, so under Wine the link is made from the Linux side of
// the prefix: Wine then shows a link to a folder as a reparse point in its
// attributes (asked by path, or in a folder's listing), but gives no reparse
// tag and opens the folder it points to through a handle; it shows a link to
// a file as that file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace quorv::testing {

// How the code under test knows a link on Windows.
enum class LinkSeen : std::uint8_t {
  by_attributes,     // the attributes asked by path, or those of a folder's listing
  by_handle_or_tag,  // a handle opened on the link itself, or the reparse tag
};

class SymbolicLink {
 public:
  // Makes `link` point to the existing folder `target`; why not when this
  // system cannot make one that the code under test sees as a link.
  static std::expected<SymbolicLink, std::string> to_folder(const std::filesystem::path& target,
                                                            const std::filesystem::path& link,
                                                            LinkSeen seen = LinkSeen::by_attributes);
  // Makes `link` point to the file `target`; why not when this system cannot
  // make one that shows as a link.
  static std::expected<SymbolicLink, std::string> to_file(const std::filesystem::path& target,
                                                          const std::filesystem::path& link);

  SymbolicLink(SymbolicLink&& other) noexcept;
  SymbolicLink& operator=(SymbolicLink&&) = delete;
  // Removes the link itself (never what it points to), so that the removal of
  // the test's folders does not walk through it.
  ~SymbolicLink();

  const std::filesystem::path& path() const { return link_; }

 private:
  SymbolicLink(std::filesystem::path link, bool folder) : link_(std::move(link)), folder_(folder) {}

  std::filesystem::path link_;  // empty once moved from
  bool folder_;
};

}  // namespace quorv::testing
