/*
 * Decides whether an existing stop event or mutex is closed enough to use. The rights that would
 * let an outsider take the object are gathered per kind, then each allowing entry is tested
 * against that mask.
 */
#include "canal/control_object.hpp"

namespace quorv::canal {
namespace {

// Windows access-mask bits, spelled out so that the rule stays portable.
constexpr std::uint32_t kEventModifyState = 0x0002;
constexpr std::uint32_t kWriteDac = 0x00040000;
constexpr std::uint32_t kWriteOwner = 0x00080000;
constexpr std::uint32_t kSynchronize = 0x00100000;
constexpr std::uint32_t kMaximumAllowed = 0x02000000;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericExecute = 0x20000000;  // a mutex: SYNCHRONIZE
constexpr std::uint32_t kGenericWrite = 0x40000000;    // an event: EVENT_MODIFY_STATE

constexpr std::uint32_t kRewriteRights = kWriteDac | kWriteOwner | kMaximumAllowed | kGenericAll;

}  // namespace

std::uint32_t taking_rights(ControlObjectKind kind) {
  switch (kind) {
    case ControlObjectKind::StopEvent: return kRewriteRights | kEventModifyState | kGenericWrite;
    case ControlObjectKind::SingleInstanceMutex: return kRewriteRights | kSynchronize | kGenericExecute;
  }
  // An unknown kind counts every right as taking, so any grant to an outsider refuses it.
  return ~0u;
}

bool trustworthy_control_object(const ControlObjectFacts& facts, ControlObjectKind kind) {
  // An absent list is refused here, while an empty one passes, since it grants nothing.
  if (!owned_by_system_or_administrators(facts.owner) || !facts.allowed) return false;
  const std::uint32_t taking = taking_rights(kind);
  for (const AllowedAce& ace : *facts.allowed) {
    if (!owned_by_system_or_administrators(ace.trustee) && (ace.mask & taking) != 0) return false;
  }
  return true;
}

}  // namespace quorv::canal
