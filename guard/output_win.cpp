/*
 * Sends text to a standard stream, choosing the encoding by what the stream is. The three print
 * functions all go through write_text.
 */
#include "guard/output.hpp"

#include <windows.h>

#include <string>

#include "sys/utf.hpp"

namespace quorv::guard {
namespace {

void write_text(DWORD which, std::string_view text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  // This call succeeds only for a console, which tells it from a pipe or file.
  if (GetConsoleMode(h, &mode)) {
    const std::wstring wide = sys::widen(text);
    DWORD written = 0;
    WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    DWORD written = 0;
    // WriteFile may take only part; stopping at zero bytes prevents an endless loop.
    if (!WriteFile(h, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) return;
    rest.remove_prefix(written);
  }
}

}  // namespace

void print_out(std::string_view line) { write_text(STD_OUTPUT_HANDLE, std::string(line) + "\n"); }
void print_err(std::string_view line) { write_text(STD_ERROR_HANDLE, std::string(line) + "\n"); }
void print_out_text(std::string_view text) { write_text(STD_OUTPUT_HANDLE, text); }

}  // namespace quorv::guard
