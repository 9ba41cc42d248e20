#pragma once
// The stop event and the single-instance mutex steer the guard: whoever may
// set the one stops it cleanly, whoever holds the other keeps it from
// starting. Both are created owned by Administrators and open to the system
// account and Administrators alone. One that already exists is used only when
// it is just as closed; a program that made it first is otherwise refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canal/object_owner.hpp"

namespace quorv::canal {

// Owner and access list given to both objects at their creation.
inline constexpr std::string_view kControlObjectSddl = "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

enum class ControlObjectKind : std::uint8_t { StopEvent, SingleInstanceMutex };

struct AllowedAce {
  ObjectOwner trustee = ObjectOwner::Other;  // the system account, Administrators, or anyone else
  std::uint32_t mask = 0;
};

// What the guard reads of an object that existed before it.
struct ControlObjectFacts {
  ObjectOwner owner = ObjectOwner::Unreadable;
  // The allowing entries of its access list; none when the list cannot be
  // read or is null (a null list lets everyone do everything).
  std::optional<std::vector<AllowedAce>> allowed;
  std::string creator;  // the owner's account, for the journal; empty when unreadable
};

// The rights that let a holder set the stop event or hold the mutex, or give
// itself either (generic rights included, as an access list may hold them unmapped).
std::uint32_t taking_rights(ControlObjectKind kind);

// Owned by the system account or Administrators, and no one else granted a right that takes it.
bool trustworthy_control_object(const ControlObjectFacts& facts, ControlObjectKind kind);

// The object's existence, as refused: a program made it first.
struct RefusedControlObject {
  std::string name;
  std::string creator;  // empty when it cannot be read
};

}  // namespace quorv::canal
