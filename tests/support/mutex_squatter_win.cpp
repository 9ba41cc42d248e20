// Test helper: takes the named mutex given on its command line first, as a
// foreign program would, prints "ready" and holds it until its standard input
// closes. It answers nothing. With "event" after the name it makes an event of
// that name instead, which a mutex of the same name can then not be.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "event")) return 2;
  const std::string name = argv[1];
  const HANDLE object =
      argc == 3 ? CreateEventA(nullptr, TRUE, FALSE, name.c_str()) : CreateMutexA(nullptr, TRUE, name.c_str());
  if (object == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
  CloseHandle(object);
  return 0;
}
