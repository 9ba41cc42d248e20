// Fuzz target of the console's reading of the guard's snapshot: the facts the
// link thread reads exist for exactly the texts whose document parses, and
// the document takes the console's shortcut status.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/quorv-app/link/snapshot_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorv::app;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const auto facts = read_snapshot_facts(text);
  auto snapshot = parse_snapshot(text);
  if (facts.has_value() != snapshot.has_value()) std::abort();
  if (!snapshot) return 0;
  write_distress_status(*snapshot, std::string("x"));
  (void)snapshot->dump();
  return 0;
}
