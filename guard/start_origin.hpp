#pragma once
// How the guard tells a start by the service manager from a start by hand
// before it offers itself to the service dispatcher, which under some systems
// takes seconds to refuse a process it did not start.
#include <optional>
#include <string>
#include <string_view>

namespace quorv::guard {

// The service manager starts a service as a child of its own process, the
// system folder's services.exe. A parent that cannot be named may be it.
bool may_be_started_as_service(const std::optional<std::string>& parent_image, std::string_view system_folder);

// The image of the process that started this one; none when it cannot be read.
std::optional<std::string> parent_process_image();
// The system folder ("C:\Windows\System32"); empty when it cannot be read.
std::string system_folder();

}  // namespace quorv::guard
