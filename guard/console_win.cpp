#include "guard/console.hpp"

#include <windows.h>

#include "guard/options.hpp"
#include "guard/output.hpp"

namespace quorv::guard {

ConsoleOwnership prepare_console(std::span<const std::string> args) {
  if (!wants_console(args)) return ConsoleOwnership::Untouched;
  const bool background = has_background_option(args);
  if (GetConsoleWindow() != nullptr) return ConsoleOwnership::Foreign;

  // Output the parent handed down (a pipe, a file) stays where the parent wants
  // it; some systems repoint the standard handles at the new console.
  const HANDLE inherited[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                               GetStdHandle(STD_ERROR_HANDLE)};
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

  ConsoleOwnership ownership = ConsoleOwnership::Foreign;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (background || !AllocConsole()) return ConsoleOwnership::Foreign;
    SetConsoleTitleW(L"Quorvane");
    ownership = ConsoleOwnership::Own;
  }
  for (int i = 0; i < 3; ++i)
    if (inherited[i] != nullptr && inherited[i] != INVALID_HANDLE_VALUE && GetFileType(inherited[i]) != FILE_TYPE_UNKNOWN)
      SetStdHandle(which[i], inherited[i]);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    HANDLE conout = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (conout != INVALID_HANDLE_VALUE) {
      SetStdHandle(STD_OUTPUT_HANDLE, conout);
      SetStdHandle(STD_ERROR_HANDLE, conout);
    }
  }
  return ownership;
}

void exit_after_pause(ConsoleOwnership ownership, int code) {
  HWND window = GetConsoleWindow();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // Input handed down as a pipe or a file is no one at the keyboard: waiting
  // on it would hold the caller until its writer closes.
  DWORD mode = 0;
  const bool input_is_console = in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode);
  if (ownership == ConsoleOwnership::Own && input_is_console && window != nullptr && IsWindowVisible(window)) {
    print_out("");
    print_out("Appuyez sur Entree pour fermer.");
    if (WaitForSingleObject(in, 120000) == WAIT_OBJECT_0) {
      wchar_t buffer[256];
      DWORD read = 0;
      ReadConsoleW(in, buffer, 256, &read, nullptr);
    }
  }
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace quorv::guard
