#include <windows.h>

#include <objbase.h>

#include "sys/com_apartment.hpp"

namespace quorv::sys {

ComApartment::ComApartment()
    : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

// Each entry that succeeded, a thread's first or a repeated one, is left once.
ComApartment::~ComApartment() {
  if (entered_) CoUninitialize();
}

}  // namespace quorv::sys
