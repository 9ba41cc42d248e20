#pragma once
// What a start's attempt to create the console's place, a named mutex, tells
// it: whether a handle came back, and the system's error code then.
#include <cstdint>

namespace quorv::app {

enum class PlaceClaim : std::uint8_t {
  taken,      // this start holds the place for the rest of its life
  held,       // a console, or a program that took the name first, holds it
  unguarded,  // no mutex could be made for another reason: the console runs without one
};

// The name is held when the mutex existed already, when an object of another
// kind has the name, or when an existing object is closed to this user. Any
// other failure leaves the console without a single-instance guard, unsaid.
PlaceClaim place_claim(bool handle_came_back, std::uint32_t error);

}  // namespace quorv::app
