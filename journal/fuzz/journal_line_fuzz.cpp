// Differential fuzz target of a journal line: the chain check's quick
// recogniser, the entry reader and the writer must agree byte for byte, or an
// honest journal would read as broken. A line the recogniser accepts must
// read, write back to the same bytes and carry the `prev` it found; a line
// that reads must write a line that reads the same, and that the recogniser
// either leaves to the reader or reads with the same `prev`.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "journal/canonical_line.hpp"
#include "journal/entree_format.hpp"
#include "journal/entree_reader.hpp"

namespace {

using namespace quorv::journal;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(bytes), size);

  const std::optional<std::string_view> quick = canonical_line_prev(line);
  const auto entry = deserialize_entree(line);
  if (quick) {
    check(entry.has_value());
    check(serialize_entree(*entry) == line);
    check(entry->prev == *quick);
  }
  if (!entry) return 0;

  const std::string written = serialize_entree(*entry);
  const auto again = deserialize_entree(written);
  check(again.has_value() && serialize_entree(*again) == written);
  const std::optional<std::string_view> recognised = canonical_line_prev(written);
  check(!recognised || *recognised == entry->prev);
  return 0;
}
