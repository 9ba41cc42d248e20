/*
 * Turns a channel error into its display text: a fixed sentence for each kind, with the stored
 * detail appended for Refused and Io alone.
 */
#include "canal/channel_error.hpp"

namespace quorv::canal {

std::string ChannelError::text() const {
  switch (kind) {
    case Kind::Unreachable: return "substrat injoignable";
    case Kind::Busy: return "canal deja occupe";
    case Kind::Closed: return "canal ferme";
    case Kind::Unreadable: return "message illisible";
    case Kind::Refused: return "le systeme a refuse : " + detail;
    case Kind::Io: return "canal : " + detail;
    case Kind::NotTheGuard: return "le serveur du canal n'est pas le substrat";
  }
  // Reached only by a value outside the enumeration.
  return {};
}

}  // namespace quorv::canal
