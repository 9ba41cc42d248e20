/*
 * Keeps the list of grants free of interpreters and duplicates, judging sameness by identity_key
 * instead of the stored fields.
 */
#include "responses/grant.hpp"

#include <algorithm>

#include "sys/unicode_lower.hpp"

namespace quorv::responses {

bool identity_list_contains(const std::vector<Grant>& grants, const Identity& identity) {
  const std::string key = identity_key(identity);
  return std::any_of(grants.begin(), grants.end(),
                     [&](const Grant& grant) { return identity_key(grant.identity) == key; });
}

bool remember_identity(std::vector<Grant>& grants, Identity identity, std::string_view name) {
  const std::string lowered = sys::unicode_lower(name);
  // Only the name passed in is judged, not the identity, so callers have to pass the program's own
  // name.
  if (std::find(INTERPRETER_NAMES.begin(), INTERPRETER_NAMES.end(), lowered) != INTERPRETER_NAMES.end()) return false;
  if (identity_list_contains(grants, identity)) return false;
  grants.push_back(Grant{std::move(identity), GrantScope::FileWriteBurst, std::string(name)});
  return true;
}

}  // namespace quorv::responses
