#include "app/quorv-app/shell/console_place_claim.hpp"

namespace quorv::app {
namespace {

// The system's error codes that tell the name is held.
constexpr std::uint32_t kErrorAccessDenied = 5;     // an existing object closed to this user
constexpr std::uint32_t kErrorInvalidHandle = 6;    // an event, semaphore, mapping or timer has the name
constexpr std::uint32_t kErrorAlreadyExists = 183;  // the mutex existed: its handle came back

}  // namespace

PlaceClaim place_claim(bool handle_came_back, std::uint32_t error) {
  if (handle_came_back) return error == kErrorAlreadyExists ? PlaceClaim::held : PlaceClaim::taken;
  if (error == kErrorAccessDenied || error == kErrorInvalidHandle) return PlaceClaim::held;
  return PlaceClaim::unguarded;
}

}  // namespace quorv::app
