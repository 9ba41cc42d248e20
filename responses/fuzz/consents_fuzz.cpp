// Fuzz target of the consent store: a text that reads must write back to a
// text that reads to the same grants, and writing those grants again must give
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "responses/consents.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const auto grants = quorv::responses::read_consents(text);
  if (!grants) return 0;
  const auto written = quorv::responses::write_consents(*grants);
  check(written.has_value());
  const auto again = quorv::responses::read_consents(*written);
  check(again.has_value() && *again == *grants);
  check(quorv::responses::write_consents(*again) == written);
  return 0;
}
