#include "app/quorv-app/shell/console_main.hpp"

int main() { return quorv::app::console_main(); }
