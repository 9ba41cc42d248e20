/*
 * Rethrows the held exception so that the catch clauses can sort it by type.
 */
#include "guard/failure_text.hpp"

namespace quorv::guard {

std::string failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "erreur inconnue";
  }
}

}  // namespace quorv::guard
