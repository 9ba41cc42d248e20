/*
 * Closes the handle held so far, if valid, before the new value takes its place.
 */
#include "sys/handle.hpp"

#include <windows.h>

namespace quorv::sys {

void Handle::reset(void* raw) {
  if (valid()) CloseHandle(raw_);
  raw_ = raw;
}

}  // namespace quorv::sys
