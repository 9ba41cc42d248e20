#pragma once
// Reading and giving kernel objects' owners and access lists (Windows only).
#include <string_view>

#include "canal/control_object.hpp"
#include "sys/handle.hpp"

namespace quorv::canal {

// The owner of the object behind a handle opened with READ_CONTROL.
ObjectOwner object_owner(const sys::Handle& object);

// Owner, allowing entries and the owner's account name of an object behind a
// handle opened with READ_CONTROL.
ControlObjectFacts control_object_facts(const sys::Handle& object);

// A security descriptor built from SDDL, released with the object; null when
// the text cannot be converted.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(std::string_view sddl);
  ~SecurityDescriptor();
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  [[nodiscard]] void* get() const { return descriptor_; }

 private:
  void* descriptor_ = nullptr;
};

enum class ControlObjectOutcome : std::uint8_t {
  Created,   // made now, with the closed access list
  Existing,  // existed, as closed as if made now
  Refused,   // existed, made by someone who could keep a hand on it
  Failed,    // could not be made at all
};

struct OpenedControlObject {
  ControlObjectOutcome outcome = ControlObjectOutcome::Failed;
  sys::Handle handle;            // for Created and Existing
  RefusedControlObject refused;  // for Refused
};

// Creates the stop event (manual reset, not signalled) or the single-instance
// mutex (owned by the caller when made now) with kControlObjectSddl, or judges
// the one that already exists.
OpenedControlObject create_control_object(ControlObjectKind kind, std::string_view name);

}  // namespace quorv::canal
