// Test helper standing for the guard's service options: ends with exit code 0
// for "--installe" and 1 for anything else; for "--etat-demarrage" it prints
// the start mode "absent" as a guard without its service does.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--etat-demarrage") == 0) std::fputs("absent\n", stdout);
  return argc > 1 && std::strcmp(argv[1], "--installe") == 0 ? 0 : 1;
}
