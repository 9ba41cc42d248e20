// Fuzz target of the page host's reading of a request head, as any local
// program may send it to the loopback port.
#include <cstdint>
#include <string_view>

#include "app/quorv-app/pagehost/http_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorv::app;
  const std::string_view buffer(reinterpret_cast<const char*>(bytes), size);
  const auto end = head_length(buffer);
  if (!end) return 0;
  const auto request = parse_request_head(buffer.substr(0, *end));
  if (!request) return 0;
  (void)body_length(*request);
  for (const auto& [name, value] : request->headers) (void)request->header(name);
  return 0;
}
