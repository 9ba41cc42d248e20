#pragma once

namespace quorv::app {

// Exit codes of the console beside 0.
inline constexpr int kConsoleExitNoInterface = 2;
// A later start whose recall no console answered (see console_place.hpp).
inline constexpr int kConsoleExitUnanswered = 3;
inline constexpr int kConsoleExitFailedStart = 101;

// The console program from start to end: one per user session (a later start
// asks the first to show its window and ends with 0 once it answers, else says
// so and ends with kConsoleExitUnanswered), the link to the guard,
// the page host on loopback, the tray, then the event loop until an exit
// request. Returns the process's exit code.
int console_main();

}  // namespace quorv::app
