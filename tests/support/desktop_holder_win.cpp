// Holds the test session's desktop for as long as the session lasts.
// Wine starts the desktop's process for the first program that needs a window
// or a message queue, hands it that program's standard error, and keeps it
// while any program uses the desktop. Were that first program a test, CTest
// would wait for the test's output until the desktop closed, long after the
// test ended. The session script starts this holder first, its output going
// nowhere, so the desktop outlives every test.
// Usage: quorv_desktop_holder <file to create once the desktop is there>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue, on the desktop
  if (GetDesktopWindow() == nullptr) return 1;
  HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  for (;;) Sleep(INFINITE);
}
