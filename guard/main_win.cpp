/*
 * Hands the process to guard_main, whose result becomes the exit code.
 */
#include "guard/guard_main.hpp"

int main() { return quorv::guard::guard_main(); }
