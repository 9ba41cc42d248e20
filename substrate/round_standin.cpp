#include "substrate/round.hpp"

namespace quorv::substrate {

// Stand-in until the round driver lands: a round that perceives nothing.
void run_round(SubstrateState&, Mesh&, float) {}

}  // namespace quorv::substrate
