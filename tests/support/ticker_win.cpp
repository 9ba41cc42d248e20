// A program for the hold tests: two threads each write a line every 10 ms
// until the program is ended, so a test sees at once whether it still runs.
#include <windows.h>

#include <cstdio>
#include <thread>

namespace {

void tick_forever(char name) {
  for (unsigned long n = 0;; ++n) {
    std::printf("%c %lu\n", name, n);
    std::fflush(stdout);
    Sleep(10);
  }
}

}  // namespace

int main() {
  std::thread second(tick_forever, 'b');
  tick_forever('a');
}
