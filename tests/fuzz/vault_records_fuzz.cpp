// Fuzz target of the vault's records: the witness and the settings record, as
// the files hold them. A record that reads must write back to one that reads
// the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/baseline.hpp"
#include "state/temoin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorv::state;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  if (const auto temoin = parse_temoin(text); temoin && parse_temoin(serialize_temoin(*temoin)) != temoin) std::abort();
  if (const auto baseline = deserialize_baseline(text)) {
    const std::string again = serialize_baseline(*baseline);
    const auto reread = deserialize_baseline(again);
    if (!reread || serialize_baseline(*reread) != again) std::abort();
  }
  return 0;
}
