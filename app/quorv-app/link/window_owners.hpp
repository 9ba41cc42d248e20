#pragma once
// The processes owning the desktop's visible windows, kept from one
// enumeration to the next. A window's owner never changes, so only a window
// that the previous enumeration did not see costs a question to the system;
// under Wine each question about another program's window is a round to its
// server.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorv::app {

class WindowOwners {
 public:
  using Handle = std::uintptr_t;
  using Owner = std::optional<std::uint32_t>;

  // The owner of `window` as the last finished enumeration found it, else
  // lookup(window).
  template <class Lookup>
  Owner owner(Handle window, Lookup&& lookup) const {
    if (auto known = known_owner(window)) return *known;
    return lookup(window);
  }

  // One visible window of the enumeration under way and its owner.
  void record(Handle window, Owner owner) { found_.emplace_back(window, owner); }
  // Ends the enumeration: what it recorded replaces what the previous one did.
  void finish();

 private:
  std::optional<Owner> known_owner(Handle window) const;

  std::vector<std::pair<Handle, Owner>> known_;  // sorted by handle
  std::vector<std::pair<Handle, Owner>> found_;
};

}  // namespace quorv::app
