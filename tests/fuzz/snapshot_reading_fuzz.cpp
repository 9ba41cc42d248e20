// Fuzz target of the console's reading of the guard's snapshot, and of the
// members it acts on.
#include <cstdint>
#include <string_view>

#include "app/quorv-app/link/snapshot_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorv::app;
  auto snapshot = parse_snapshot(std::string_view(reinterpret_cast<const char*>(bytes), size));
  if (!snapshot) return 0;
  (void)snapshot_distress_combination(*snapshot);
  (void)clipboard_withdrawn(*snapshot);
  (void)surface_wanted(*snapshot);
  (void)questions_pending(*snapshot);
  write_distress_status(*snapshot, std::string("x"));
  (void)snapshot->dump();
  return 0;
}
