// Fuzz target of the update manifest's reading (the text the server sends).
#include <cstdint>
#include <string_view>

#include "app/quorv-app/update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  (void)quorv::update::parse_manifest(std::string_view(reinterpret_cast<const char*>(bytes), size));
  return 0;
}
