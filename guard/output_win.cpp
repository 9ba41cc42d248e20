#include "guard/output.hpp"

#include <windows.h>

#include <string>

#include "sys/utf.hpp"

namespace quorv::guard {
namespace {

void write_line(DWORD which, std::string_view line) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  std::string text(line);
  text.push_back('\n');
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    const std::wstring wide = sys::widen(text);
    DWORD written = 0;
    WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(h, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) return;
    rest.remove_prefix(written);
  }
}

}  // namespace

void print_out(std::string_view line) { write_line(STD_OUTPUT_HANDLE, line); }
void print_err(std::string_view line) { write_line(STD_ERROR_HANDLE, line); }

}  // namespace quorv::guard
