/*
 * Asks the server for the manifest, lets verify_manifest judge the body and flattens the verdict
 * into an UpdateCheck, which to_json turns into the reply. The outcome is told by `etat` alone,
 * never by an error return.
 */
#include "app/quorv-app/update/update_check.hpp"

#include "app/quorv-app/update/verify_manifest.hpp"
#include "app/quorv-app/update/version.hpp"
#include "journal/text_lines.hpp"

namespace quorv::update {
namespace {

UpdateCheck bare(std::string etat) { return {.etat = std::move(etat), .installee = std::string(INSTALLED_VERSION)}; }

// Used where a version is on offer, installable or not; the other outcomes keep the empty texts
// and the size 0 of bare().
UpdateCheck offering(std::string etat, const Manifeste& manifeste) {
  UpdateCheck check = bare(std::move(etat));
  check.proposee = manifeste.version;
  check.notes = manifeste.notes;
  check.octets = manifeste.installeur.octets;
  return check;
}

// std::visit compiles only if each alternative of the verdict finds an overload here.
struct FromVerdict {
  UpdateCheck operator()(const Disponible& v) const { return offering("disponible", v.manifeste); }
  UpdateCheck operator()(const TropAncienne& v) const { return offering("trop_ancienne", v.manifeste); }
  UpdateCheck operator()(const AJour&) const { return bare("ajour"); }
  UpdateCheck operator()(const Anterieure&) const { return bare("anterieure"); }
  UpdateCheck operator()(const Refused& v) const {
    UpdateCheck check = bare("refuse");
    check.motif = display_signature_error(v.error);
    return check;
  }
};

}  // namespace

UpdateCheck check_update(HttpsConnection& server, const RsaPublicKey& key) {
  const auto body = https_request(server, "GET", MANIFEST_PATH, std::nullopt, MANIFEST_LIMIT);
  // The HTTP status is not looked at: an error page in valid UTF-8 goes on to verification and
  // ends as "refuse".
  if (!body || !journal::is_valid_utf8(*body)) return bare("injoignable");
  return std::visit(FromVerdict{}, verify_manifest(*body, key));
}

nlohmann::ordered_json to_json(const UpdateCheck& check) {
  nlohmann::ordered_json out;
  out["etat"] = check.etat;
  out["installee"] = check.installee;
  out["proposee"] = check.proposee;
  out["notes"] = check.notes;
  out["octets"] = check.octets;
  out["motif"] = check.motif;
  return out;
}

}  // namespace quorv::update
