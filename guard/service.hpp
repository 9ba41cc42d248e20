#pragma once
// Only _win.cpp files include this header: the service main has the system's
// calling convention.
#include <windows.h>

namespace quorv::guard {

void WINAPI service_main(DWORD argc, LPWSTR* argv);

}  // namespace quorv::guard
