#include <atomic>

#include "textes/catalogue.hpp"
#include "textes/catalogue_parser.hpp"
#include "textes/packed_catalogue.hpp"
#include "textes/unpack.hpp"

namespace quorv::textes {
namespace {

std::atomic<std::size_t> unpack_count{0};

}  // namespace

TextCatalogue load_text_catalogue() {
  unpack_count.fetch_add(1, std::memory_order_relaxed);
  return parse_catalogue_text(unpack_catalogue_text(packed_catalogue(), packed_catalogue_text_size()));
}

const TextCatalogue& text_catalogue() {
  // Built under the one-time initialisation of a function-local static; concurrent first
  // callers wait for it. Never freed, so a lookup during process exit still finds it.
  static const TextCatalogue* const catalogue = new TextCatalogue(load_text_catalogue());
  return *catalogue;
}

std::size_t catalogue_unpack_count() { return unpack_count.load(std::memory_order_relaxed); }

}  // namespace quorv::textes
