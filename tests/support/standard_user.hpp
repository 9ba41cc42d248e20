#pragma once
// Running a call or a program as a standard user would: Wine makes every
// process an elevated administrator, but it checks kernel objects against a
// narrowed token. The token carries Administrators as deny-only and none of
// the privileges an elevated token holds beyond change-notify, as a
// non-elevated user's token does.
#include <cstdint>

#include "sys/handle.hpp"

namespace quorv::testing {

// A primary token of this process's user with Administrators deny-only and
// its privileges removed; throws when it cannot be made.
sys::Handle standard_user_token();

// Makes the calling thread act as a standard user until the object goes.
class AsStandardUser {
 public:
  AsStandardUser();
  ~AsStandardUser();
  AsStandardUser(const AsStandardUser&) = delete;
  AsStandardUser& operator=(const AsStandardUser&) = delete;
};

// Gives a running process the access list `sddl` (a protected DACL), as the
// guard gives its own process in service mode; throws on failure.
void give_process_access_list(void* process, const wchar_t* sddl);

// Whether a standard user may open the process to read its name, as the
// console's old check needed.
bool standard_user_may_query(std::uint32_t pid);

}  // namespace quorv::testing
