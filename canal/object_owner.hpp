#pragma once
#include <cstdint>

namespace quorv::canal {

// The owner of a kernel object, as far as the guard's checks care.
enum class ObjectOwner : std::uint8_t {
  Unreadable,  // no descriptor, no owner, or no right to read it
  LocalSystem,
  Administrators,
  Other,
};

constexpr bool owned_by_system_or_administrators(ObjectOwner owner) {
  return owner == ObjectOwner::LocalSystem || owner == ObjectOwner::Administrators;
}

}  // namespace quorv::canal
