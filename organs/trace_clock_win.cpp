/*
 * Reads the two Windows clocks into one anchor, from which trace_time_at can later count.
 */
#include <windows.h>

#include "organs/trace_clock.hpp"

namespace quorv::organs {

SystemClocks read_system_clocks() {
  LARGE_INTEGER counter{}, frequency{};
  FILETIME system{};
  QueryPerformanceFrequency(&frequency);
  // The two clocks are read back to back: a delay between them would shift the times derived from
  // this anchor.
  QueryPerformanceCounter(&counter);
  GetSystemTimePreciseAsFileTime(&system);
  return {counter.QuadPart, frequency.QuadPart,
          (static_cast<std::uint64_t>(system.dwHighDateTime) << 32) | system.dwLowDateTime};
}

}  // namespace quorv::organs
