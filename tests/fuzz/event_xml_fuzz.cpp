// Fuzz target of the event records' XML as the event log hands it over (a
// program may write event data of its own choosing).
#include <cstdint>
#include <string_view>

#include "organs/event_xml.hpp"
#include "organs/firewall_events.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorv::organs;
  const std::string_view xml(reinterpret_cast<const char*>(bytes), size);
  (void)firewall_event_from_xml(xml);
  for (const char* name : {"EventID", "EventRecordID", "CONSUMER", "ESS"}) (void)xml_element_text(xml, name);
  for (const char* name : {"ServiceName", "TaskName", "ImagePath"}) (void)xml_data_value(xml, name);
  (void)split_key_value(xml);
  return 0;
}
