// Fuzz target of the exceptions lock's record: a record that reads must write
// back to a text that reads to the same fields; the written text is the
// canonical form (lower-case digits, no sign), so writing it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/verrou_record.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorv::state;
  const std::string_view record(reinterpret_cast<const char*>(bytes), size);
  const auto fields = parse_verrou_record(record);
  if (!fields) return 0;
  check(fields->iterations >= 1000 && fields->iterations <= 10'000'000 && fields->salt.size() >= 8);
  const std::string written = verrou_record_text(fields->iterations, fields->salt, fields->key);
  const auto again = parse_verrou_record(written);
  check(again.has_value() && again->iterations == fields->iterations && again->salt == fields->salt &&
        again->key == fields->key);
  check(verrou_record_text(again->iterations, again->salt, again->key) == written);
  return 0;
}
