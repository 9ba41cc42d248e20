/*
 * Checks the rule for control objects with a table of owners and access lists, each judged once as
 * stop event and once as mutex. The two expected answers differ where a right matters to one kind
 * only: waiting takes a mutex but not an event, and setting does the reverse. The mask bits are
 * written out again here, so a wrong constant in the code cannot agree with itself.
 */
#include "canal/control_object.hpp"

#include <gtest/gtest.h>

namespace quorv::canal {
namespace {

constexpr auto SY = ObjectOwner::LocalSystem;
constexpr auto BA = ObjectOwner::Administrators;
constexpr auto Other = ObjectOwner::Other;

// Access-mask bits as Windows defines them.
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericRead = 0x80000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kGenericExecute = 0x20000000;
constexpr std::uint32_t kSynchronize = 0x00100000;
constexpr std::uint32_t kReadControl = 0x00020000;
constexpr std::uint32_t kWriteDac = 0x00040000;
constexpr std::uint32_t kEventModifyState = 0x0002;
// Includes the modify, synchronize and both rewrite bits, so it fails for either kind.
constexpr std::uint32_t kEventAllAccess = 0x1F0003;

TEST(ControlObject, UsedOnlyWhenOwnedByTheSystemOrAdministratorsAndTakenByNoOneElse) {
  using Aces = std::vector<AllowedAce>;
  // The list the guard gives its own objects; the later rows that reuse it change only the owner,
  // so the owner alone decides them.
  const Aces ours = {{SY, kGenericAll}, {BA, kGenericAll}};
  struct Case {
    const char* name;
    ControlObjectFacts facts;
    bool event_ok;
    bool mutex_ok;
  };
  const Case cases[] = {
      {"as the guard makes it", {BA, ours}, true, true},
      {"owned by the system", {SY, ours}, true, true},
      {"others may wait on it", {BA, Aces{{SY, kGenericAll}, {Other, kSynchronize | kReadControl}}}, true, false},
      {"others may read it", {BA, Aces{{SY, kGenericAll}, {Other, kGenericRead}}}, true, true},
      {"others may set it", {BA, Aces{{SY, kGenericAll}, {Other, kEventModifyState}}}, false, true},
      {"others hold every event right", {BA, Aces{{Other, kEventAllAccess}}}, false, false},
      {"others may write", {BA, Aces{{Other, kGenericWrite}}}, false, true},
      {"others may run it", {BA, Aces{{Other, kGenericExecute}}}, true, false},
      {"others may rewrite its list", {BA, Aces{{Other, kWriteDac}}}, false, false},
      {"others hold everything", {BA, Aces{{Other, kGenericAll}}}, false, false},
      {"null access list", {BA, std::nullopt}, false, false},
      {"a user's own", {Other, ours}, false, false},
      {"owner unreadable", {ObjectOwner::Unreadable, ours}, false, false},
      {"empty list, closed to all", {BA, Aces{}}, true, true},
  };
  // The case name is attached to both checks, so a failure tells which row broke.
  for (const Case& c : cases) {
    EXPECT_EQ(trustworthy_control_object(c.facts, ControlObjectKind::StopEvent), c.event_ok) << c.name;
    EXPECT_EQ(trustworthy_control_object(c.facts, ControlObjectKind::SingleInstanceMutex), c.mutex_ok) << c.name;
  }
}

}  // namespace
}  // namespace quorv::canal
