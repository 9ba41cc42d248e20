#pragma once
// Symbolic links for the tests of code that must never follow one. Wine's own
// calls make no link, so under Wine the link is made from the Linux side of
// the prefix: Wine then shows a link to a folder as a reparse point to the
// calls that take a path (the attributes, a folder's listing), but not through
// a handle opened on it, and shows a link to a file as that file.
#include <expected>
#include <filesystem>
#include <string>

namespace quorv::testing {

class SymbolicLink {
 public:
  // Makes `link` point to the existing folder `target`; why not when this
  // system cannot.
  static std::expected<SymbolicLink, std::string> to_folder(const std::filesystem::path& target,
                                                            const std::filesystem::path& link);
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
