// The guard runs as the system account: its own HKEY_CURRENT_USER is not the
// user's, so the console user's keys are read through HKEY_USERS.
#include <array>
#include <string_view>

#include "organs/registry_key.hpp"
#include "organs/run_keys.hpp"

namespace quorv::organs {
namespace {

// One key to read: `machine` picks the root it is opened under, `scope` is the prefix its value
// names get in the result.
struct RunKey {
  bool machine;
  std::string_view path;
  std::string_view scope;
};

constexpr std::array<RunKey, 4> kRunKeys = {{
    {true, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "machine"},
    {true, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "machine"},
    {false, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "session"},
    {false, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "session"},
}};

// With the SID "S-1-5-21-1-2-3-4" a user path becomes "S-1-5-21-1-2-3-4\SOFTWARE\..." below
// HKEY_USERS. The machine's keys ignore the SID.
RegistryKey open_run_key(const RunKey& run, const std::optional<std::string>& user_sid) {
  if (run.machine) return open_registry_key(RegistryRoot::local_machine, run.path);
  if (user_sid) return open_registry_key(RegistryRoot::users, *user_sid + "\\" + std::string(run.path));
  return open_registry_key(RegistryRoot::current_user, run.path);
}

}  // namespace

// Results follow the order of kRunKeys. The prefix tells the scope but not the key, so a name
// present in both Run and RunOnce of one scope appears twice. The limit is applied before empty
// names are dropped, so an empty name uses up one of the 1001 places.
std::vector<std::string> run_key_values(const std::optional<std::string>& user_sid) {
  std::vector<std::string> values;
  for (const RunKey& run : kRunKeys)
    for (const std::string& name : list_value_names(open_run_key(run, user_sid), kMostRunValues))
      if (!name.empty()) values.push_back(std::string(run.scope) + "\\" + name);
  return values;
}

}  // namespace quorv::organs
