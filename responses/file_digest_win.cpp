/*
 * Hashes a file through Win32 calls in one pass from front to back.
 */
#include <windows.h>

#include <vector>

#include "responses/file_digest.hpp"
#include "sys/utf.hpp"

namespace quorv::responses {

std::string file_digest(std::string_view path) {
  // Without full sharing, the open would fail while another program has the file open for writing
  // or deletion.
  HANDLE file =
      CreateFileW(sys::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "?";
  std::vector<std::uint8_t> buffer(1 << 16);
  sys::Sha256 hash;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      CloseHandle(file);
      return "?";
    }
    // A successful read of zero bytes marks the end of the file.
    if (n == 0) break;
    hash.update(std::span(buffer).first(n));
  }
  CloseHandle(file);
  return short_digest(hash.finish());
}

}  // namespace quorv::responses
