#pragma once
#include <string_view>

namespace quorv::guard {

// One line on standard output or standard error ("\n" appended). A console
// gets the text as UTF-16 so accented text shows as written; a pipe or file
// gets the UTF-8 bytes.
void print_out(std::string_view line);
void print_err(std::string_view line);
// Text that already holds its line ends, written as it is.
void print_out_text(std::string_view text);

}  // namespace quorv::guard
