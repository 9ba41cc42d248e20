#pragma once
#include "canal/substrate_start.hpp"

namespace quorv::guard {

using canal::HardeningReport;

// The process's own access rights in service mode: everything for the system
// account, Administrators only what lets them look, nobody else anything.
inline constexpr const wchar_t* kProcessSddl = L"D:P(A;;GA;;;SY)(A;;0x121410;;;BA)";

// Applies the four mitigations and, in service mode, the process rights.
HardeningReport harden_process(bool service_mode);

}  // namespace quorv::guard
