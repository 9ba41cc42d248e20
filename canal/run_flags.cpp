#include "canal/run_flags.hpp"

namespace quorv::canal {

RunFlags& run_flags() {
  static RunFlags flags;
  return flags;
}

}  // namespace quorv::canal
