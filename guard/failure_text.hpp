#pragma once
// What a caught failure says, for the guard's thread reports.
#include <exception>
#include <string>

namespace quorv::guard {

// The exception's own text, or "erreur inconnue" for anything that is not a
// standard exception.
std::string failure_text(std::exception_ptr failure);

}  // namespace quorv::guard
