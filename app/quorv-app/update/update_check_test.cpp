/*
 * Tests check_update against a fake server and to_json on its own. check_with sets the server's
 * answer for the manifest path and runs the check with the suite's key. Most comparisons use a
 * whole UpdateCheck from expected(), so a field that should have stayed empty is noticed too.
 */
#include "app/quorv-app/update/update_check.hpp"

#include <gtest/gtest.h>

#include "app/quorv-app/update/fake_server.hpp"
#include "app/quorv-app/update/test_manifests.hpp"
#include "app/quorv-app/update/test_signer.hpp"

namespace quorv::update {
namespace {

using testing::FakeServer;
using testing::manifest_json;
using testing::ManifestFields;

class CheckUpdate : public ::testing::Test {
 protected:
  // One signer serves the whole suite, so the key is set up once and not for each test.
  static void SetUpTestSuite() { signer_ = new testing::TestSigner; }
  static void TearDownTestSuite() { delete signer_; }

  UpdateCheck check_with(const std::string& body, int status = 200) {
    server_.answer(std::string(MANIFEST_PATH), {status, body});
    return check_update(server_, signer_->public_key());
  }

  static testing::TestSigner* signer_;
  FakeServer server_;
};
testing::TestSigner* CheckUpdate::signer_ = nullptr;

// "1.0.5" must equal INSTALLED_VERSION. When that changes, the versions the tests choose around it
// must move as well.
UpdateCheck expected(const char* etat, const char* proposee = "", const char* notes = "", std::uint64_t octets = 0,
                     const char* motif = "") {
  return {etat, "1.0.5", proposee, notes, octets, motif};
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// UpdateCheck and outside the unnamed one. Failures then print the JSON.
void PrintTo(const UpdateCheck& check, std::ostream* out) { *out << to_json(check).dump(); }

namespace {

TEST_F(CheckUpdate, OutcomesOfTheManifest) {
  ManifestFields newer;
  newer.version = "\"1.1.0\"";
  newer.notes = "\"Plus rapide\"";
  newer.octets = 4096;
  // The offer needs at least 1.0.6 while 1.0.5 is installed, so the version is shown but judged
  // "trop_ancienne".
  ManifestFields too_old = newer;
  too_old.min_supportee = "\"1.0.6\"";
  ManifestFields same;
  same.version = "\"1.0.5\"";
  ManifestFields older;
  older.version = "\"1.0.4\"";
  std::string altered = signer_->signed_manifest(manifest_json(newer));
  // The replacement always differs from the old character and stays within the base64url alphabet,
  // so the text still decodes and it is the signature that fails.
  altered[3] = altered[3] == 'A' ? 'B' : 'A';

  EXPECT_EQ(check_with(signer_->signed_manifest(manifest_json(newer))),
            expected("disponible", "1.1.0", "Plus rapide", 4096));
  EXPECT_EQ(check_with(signer_->signed_manifest(manifest_json(too_old))),
            expected("trop_ancienne", "1.1.0", "Plus rapide", 4096));
  EXPECT_EQ(check_with(signer_->signed_manifest(manifest_json(same))), expected("ajour"));
  EXPECT_EQ(check_with(signer_->signed_manifest(manifest_json(older))), expected("anterieure"));
  EXPECT_EQ(check_with(altered), expected("refuse", "", "", 0, "signature invalide"));
  EXPECT_EQ(server_.requested(), std::vector<std::string>(5, std::string(MANIFEST_PATH)));
}

TEST_F(CheckUpdate, AnErrorPageIsARefusalNotAnUnreachableServer) {
  EXPECT_EQ(check_with("<html><body>Not Found.</body></html>", 404).etat, "refuse");
}

TEST_F(CheckUpdate, UnreachableServerAndUnusableBodies) {
  // No answer has been set on this test's server yet, so this check must come before the first
  // check_with.
  EXPECT_EQ(check_update(server_, signer_->public_key()), expected("injoignable"));
  // The bytes FF and FE never occur in valid UTF-8.
  EXPECT_EQ(check_with("abc.\xff\xfe"), expected("injoignable"));
  EXPECT_EQ(check_with(std::string(MANIFEST_LIMIT + 1, 'a')), expected("injoignable"));
  // At the limit the body is read and judged: a single long payload without
  // signature.
  EXPECT_EQ(check_with(std::string(MANIFEST_LIMIT, 'a')).etat, "refuse");
}

TEST(UpdateCheckReply, MembersInTheirOrder) {
  // The dumped text is compared, not the JSON value, because the order of the members is what is
  // being tested.
  EXPECT_EQ(to_json(expected("disponible", "1.1.0", "n", 7)).dump(),
            R"({"etat":"disponible","installee":"1.0.5","proposee":"1.1.0","notes":"n","octets":7,"motif":""})");
}

}  // namespace
}  // namespace quorv::update
