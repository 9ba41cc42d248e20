// Test helper: serves the guard's pipe name as a foreign program would, until
// its standard input closes. With "busy", it also connects a client of its own
// so the single instance is taken. With "record", it accepts client after
// client until it is killed, printing "connection: <n> bytes" for what each sent.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "canal/pipe.hpp"
#include "canal/pipe_name.hpp"
#include "sys/utf.hpp"

int main(int argc, char** argv) {
  const std::wstring name = quorv::sys::widen(quorv::canal::pipe_name());
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                   nullptr);
  if (server == INVALID_HANDLE_VALUE) return 2;
  if (argc > 1 && std::strcmp(argv[1], "record") == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
      if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 3;
      unsigned long total = 0;
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(server, buffer, sizeof buffer, &got, nullptr) && got > 0) total += got;
      std::printf("connection: %lu bytes\n", total);
      std::fflush(stdout);
      DisconnectNamedPipe(server);
    }
  }
  HANDLE own_client = INVALID_HANDLE_VALUE;
  if (argc > 1 && std::strcmp(argv[1], "busy") == 0)
    own_client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
  if (own_client != INVALID_HANDLE_VALUE) CloseHandle(own_client);
  CloseHandle(server);
  return 0;
}
