#pragma once
#include <cstdint>
#include <string>

namespace quorv::journal {

struct EntreeTime {
  std::string at;  // YYYY-MM-DDTHH:MM:SS.mmmZ
  std::uint64_t ms = 0;
};

// Now, from one reading of the system clock, so `at` and `ms` always name the same instant.
EntreeTime entree_timestamp();

// The system clock in milliseconds since 1970-01-01 UTC; 0 before 1970.
std::uint64_t now_ms();

// The `at` text of an instant given in milliseconds since 1970.
std::string at_text(std::uint64_t ms);

}  // namespace quorv::journal
