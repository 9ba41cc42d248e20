// Test helper standing for the guard's service options: ends with exit code 0
// for "--installe" and 1 for anything else.
#include <cstring>

int main(int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], "--installe") == 0 ? 0 : 1; }
