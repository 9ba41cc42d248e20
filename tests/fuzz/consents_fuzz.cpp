// Fuzz target of the consent store's reading: a store that reads must write
// back to a text that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "responses/consents.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorv::responses;
  const auto grants = read_consents(std::string_view(reinterpret_cast<const char*>(bytes), size));
  if (!grants) return 0;
  const auto written = write_consents(*grants);
  if (!written) return 0;  // a text the writer refuses (not valid UTF-8) never reaches the store
  if (read_consents(*written) != grants) std::abort();
  return 0;
}
