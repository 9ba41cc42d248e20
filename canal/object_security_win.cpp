/*
 * Creates the guard's named event or mutex with a fixed access list, or judges the one already
 * there by its owner and access list. Both are read through one descriptor, turned into plain
 * facts and handed to trustworthy_control_object. The raw pointers live only as long as that
 * descriptor, so the facts are taken out before it is freed.
 */
#include "canal/object_security_win.hpp"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <string>

#include "sys/utf.hpp"

namespace quorv::canal {
namespace {

ObjectOwner owner_kind(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return ObjectOwner::Unreadable;
  if (IsWellKnownSid(sid, WinLocalSystemSid)) return ObjectOwner::LocalSystem;
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return ObjectOwner::Administrators;
  return ObjectOwner::Other;
}

std::string account_name(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return {};
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_units = 256;
  DWORD domain_units = 256;
  SID_NAME_USE use{};
  // On success both lengths leave out the terminating zero, so an account without a domain has
  // length 0 and gets no backslash.
  if (LookupAccountSidW(nullptr, sid, name, &name_units, domain, &domain_units, &use)) {
    const std::wstring account = domain_units > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    return sys::narrow(account);
  }
  // A SID without a name that can be looked up, such as a deleted account's, is given in its
  // `S-1-...` form.
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  std::string out = sys::narrow(text);
  LocalFree(text);
  return out;
}

// The descriptor's owner and DACL, owned by the caller (LocalFree); none when unreadable.
struct ReadDescriptor {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Owner and DACL point into the descriptor's block and are not freed on their own. A copy of
  // this struct would free the block twice, so it is passed by reference.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  ~ReadDescriptor() {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
};

bool read_descriptor(const sys::Handle& object, ReadDescriptor& out) {
  return GetSecurityInfo(object.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                         &out.owner, nullptr, &out.dacl, nullptr, &out.descriptor) == ERROR_SUCCESS;
}

std::optional<std::vector<AllowedAce>> allowed_entries(PACL dacl) {
  // A null DACL lets everyone in, while an empty one lets nobody in; the first gives no list, the
  // second an empty list.
  if (dacl == nullptr) return std::nullopt;
  std::vector<AllowedAce> allowed;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) return std::nullopt;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    // An inherit-only entry applies to children, not to this object.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
      // The SID lies inside the entry, starting at SidStart; the cast is there because PSID is not
      // const.
      allowed.push_back({owner_kind(const_cast<DWORD*>(&ace->SidStart)), ace->Mask});
    } else if (header->AceType != ACCESS_DENIED_ACE_TYPE) {
      // Object or callback entries: not ours to read, so not trusted.
      allowed.push_back({ObjectOwner::Other, ~0u});
    }
  }
  return allowed;
}

HANDLE create_object(ControlObjectKind kind, SECURITY_ATTRIBUTES* attributes, const std::wstring& name) {
  if (kind == ControlObjectKind::StopEvent) return CreateEventW(attributes, TRUE, FALSE, name.c_str());
  // The request for ownership counts only when the mutex is made now; an existing one is opened
  // without being owned.
  return CreateMutexW(attributes, TRUE, name.c_str());
}

HANDLE open_to_read(ControlObjectKind kind, const std::wstring& name) {
  // READ_CONTROL is enough to read the owner, and may be granted where the full access asked for
  // on creation was refused.
  if (kind == ControlObjectKind::StopEvent) return OpenEventW(READ_CONTROL, FALSE, name.c_str());
  return OpenMutexW(READ_CONTROL, FALSE, name.c_str());
}

}  // namespace

SecurityDescriptor::SecurityDescriptor(std::string_view sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sys::widen(sddl).c_str(), SDDL_REVISION_1, &descriptor,
                                                           nullptr))
    descriptor_ = descriptor;
}

SecurityDescriptor::~SecurityDescriptor() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

ObjectOwner object_owner(const sys::Handle& object) {
  ReadDescriptor read;
  if (!read_descriptor(object, read)) return ObjectOwner::Unreadable;
  // An object without an owner gives a null SID here, which owner_kind reports as Unreadable.
  return owner_kind(read.owner);
}

ControlObjectFacts control_object_facts(const sys::Handle& object) {
  ControlObjectFacts facts;
  ReadDescriptor read;
  if (!read_descriptor(object, read)) return facts;
  facts.owner = owner_kind(read.owner);
  facts.allowed = allowed_entries(read.dacl);
  facts.creator = account_name(read.owner);
  return facts;
}

OpenedControlObject create_control_object(ControlObjectKind kind, std::string_view name) {
  const std::wstring wide_name = sys::widen(name);
  const SecurityDescriptor descriptor(kControlObjectSddl);
  OpenedControlObject opened;
  // The outcome is still Failed here, as it is for the other early return below.
  if (descriptor.get() == nullptr) return opened;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  sys::Handle object(create_object(kind, &attributes, wide_name));
  // Must be read before any other system call replaces it: for a name already in use, creation
  // succeeds and only this code tells.
  const DWORD error = GetLastError();
  if (!object) {
    // One that exists and refuses us Administrators' full access was not made by a guard.
    if (error != ERROR_ACCESS_DENIED) return opened;
    opened.outcome = ControlObjectOutcome::Refused;
    opened.refused.name = std::string(name);
    // If even this open fails, the refusal stands and the creator's name stays empty.
    if (sys::Handle readable{open_to_read(kind, wide_name)})
      opened.refused.creator = control_object_facts(readable).creator;
    return opened;
  }
  if (error != ERROR_ALREADY_EXISTS) {
    opened.outcome = ControlObjectOutcome::Created;
    opened.handle = std::move(object);
    return opened;
  }
  // Windows ignores the descriptor passed in when the object already exists, so its real owner and
  // entries have to be read.
  const ControlObjectFacts facts = control_object_facts(object);
  if (trustworthy_control_object(facts, kind)) {
    opened.outcome = ControlObjectOutcome::Existing;
    opened.handle = std::move(object);
    return opened;
  }
  opened.outcome = ControlObjectOutcome::Refused;
  opened.refused = {std::string(name), facts.creator};
  return opened;
}

}  // namespace quorv::canal
