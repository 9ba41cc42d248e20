#include "organs/leftover_sweep.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "organs/directory_listing.hpp"
#include "organs/trap_list.hpp"
#include "organs/trap_recipes.hpp"
#include "sys/sha256.hpp"
#include "tests/support/symbolic_link.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;

class SweepFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quorv-sweep-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path write(const fs::path& relative, const std::string& bytes) {
    const fs::path path = (root_ / relative).make_preferred();
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path root_;
};

state::InstallKey key_of(std::uint8_t byte) {
  state::InstallKey key{};
  key.fill(byte);
  return key;
}

TEST_F(SweepFixture, OnlyProvenLeftoversGo) {
  const fs::path ours = write("Downloads/z0123456789ab.pdf", "old canary");
  const fs::path changed = write("Downloads/00123456789ab.pdf", "the user wrote here since");
  const fs::path unlisted = write("Downloads/z0a0a0a0a0a0a.jpg", "a user's own file");
  const fs::path planted = write("Downloads/z111111111111.docx", canary_content(key_of(1), 0, 0));
  const fs::path decoy = write("Downloads/wallet.dat", leurre_content(0, key_of(1), 0));
  const fs::path user_wallet = write("Downloads/id_rsa", "a real key");
  std::string big = leurre_content(2, key_of(1), 0);
  while (big.size() <= kMaxDecoyBytes) big += big.substr(16);
  const fs::path big_decoy = write("Downloads/Login Data", big);

  LeftoverRules rules;
  rules.planted = {planted};
  // The changed file was listed with the digest it had when it was planted.
  for (const fs::path& p : {ours, changed}) rules.previous_traps[p.string()] = sys::to_hex(sys::sha256("old canary"));
  rules.previous_traps[planted.string()] = sys::to_hex(sys::sha256(canary_content(key_of(1), 0, 0)));

  EXPECT_EQ(sweep_leftovers({root_ / "Downloads"}, rules), 2u);
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_FALSE(fs::exists(decoy));
  for (const fs::path& p : {changed, unlisted, planted, user_wallet, big_decoy}) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(SweepFixture, TrapsOfAnEarlierKeyAreKnownByTheListAndNamedAgainUntilGone) {
  const fs::path old_decoy = write("Documents/372dea6d5f.kdbx", "decoy of a lost key");
  const fs::path old_canary = write("Documents/z0123456789ab.pdf", "canary of a lost key");
  const fs::path edited = write("Documents/wallet.dat", "the user's wallet now");
  const fs::path elsewhere = write("Other/z0a0a0a0a0a0a.jpg", "canary of a lost key");
  LeftoverRules rules;
  for (const fs::path& p : {old_decoy, old_canary, edited, elsewhere})
    rules.previous_traps[path_text(p)] =
        sys::to_hex(sys::sha256(p == old_decoy ? "decoy of a lost key" : "canary of a lost key"));

  EXPECT_EQ(sweep_leftovers({root_ / "Documents"}, rules), 2u);
  EXPECT_FALSE(fs::exists(old_decoy));
  EXPECT_FALSE(fs::exists(old_canary));
  EXPECT_TRUE(fs::exists(edited)) << "listed, but its bytes are no longer the trap's";
  EXPECT_EQ(unswept_listed_traps(rules), std::vector<fs::path>{elsewhere}) << "not swept this time: listed again";
}

// A guard stopped before its trap list or its settings reached the disk
// leaves traps of a key no list names; their bytes alone show they are ours.
TEST_F(SweepFixture, UnlistedTrapsOfAnyKeyAreKnownByTheirBytes) {
  std::vector<fs::path> gone;
  for (std::uint8_t k = 2; k < 7; ++k) {
    gone.push_back(write("Documents/" + canary_name(key_of(k), 0, 0), canary_content(key_of(k), 0, 0)));
    gone.push_back(write("Pictures/" + canary_name(key_of(k), 1, 1), canary_content(key_of(k), 1, 1)));
  }
  gone.push_back(write("Documents/wallet.dat", leurre_content(0, key_of(3), 0)));
  gone.push_back(write("Pictures/" + decoy_name(key_of(4), 1), leurre_content(1, key_of(4), 1)));
  gone.push_back(write("Pictures/id_rsa", leurre_content(3, key_of(5), 40)));

  std::string damaged = canary_content(key_of(2), 2, 0);
  damaged[damaged.size() / 2] ^= 1;
  std::string longer = canary_content(key_of(2), 0, 1);
  longer += std::string(32, '\0');
  const std::string canary = canary_content(key_of(2), 0, 0);
  std::vector<fs::path> kept = {
      write("Documents/z00000000000a.pdf", damaged),
      write("Documents/z00000000000b.pdf", longer),
      write("Documents/z00000000000c.pdf", canary.substr(0, 2000)),
      write("Documents/Login Data", leurre_content(0, key_of(2), 0)),  // a wallet's bytes under another kind's name
      write("Documents/report.docx", canary),                          // a canary's bytes under another name
      write("Documents/id_rsa", std::string("-----BEGIN OPENSSH PRIVATE KEY-----\n") + std::string(1000, 'k')),
  };
  kept.push_back(write("Pictures/" + canary_name(key_of(9), 1, 0), canary_content(key_of(9), 1, 0)));
  LeftoverRules rules;
  rules.planted = {kept.back()};

  EXPECT_EQ(sweep_leftovers({root_ / "Documents", root_ / "Pictures"}, rules), gone.size());
  for (const fs::path& p : gone) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(SweepFixture, FolderListOrder) {
  for (const char* d : {"p/Documents/a/b/c/d", "p/Pictures", "p/AppData/Roaming/x",
                        "p/AppData/Local/Packages/app/LocalCache/Roaming/r1", "sys/AppData/Local/s1"})
    fs::create_directories(root_ / d);
  SweepRoots roots{root_ / "p", root_ / "p/AppData/Roaming", root_ / "p/AppData/Local", root_ / "sys"};
  const auto folders = build_sweep_folders(roots);
  std::vector<std::string> relative;
  for (const fs::path& f : folders) relative.push_back(f.lexically_relative(root_).generic_string());
  const std::vector<std::string> expected_prefix{
      "p/Documents",   "p/Desktop",         "p/Bureau",         "p/Pictures", "p/Images",
      "p/Downloads",   "p/Telechargements", "p/Videos",         "p/Music",    "p/Musique",
      "p/Documents/a", "p/Documents/a/b",   "p/Documents/a/b/c"};
  ASSERT_GE(relative.size(), expected_prefix.size());
  EXPECT_EQ(std::vector<std::string>(relative.begin(), relative.begin() + expected_prefix.size()), expected_prefix)
      << "depth 3 stops before d";
  // A package cache is met twice: inside Local (depth 4) and again in its own step after the profile.
  const auto at = [&](const std::string& f) {
    return relative.rend() - std::find(relative.rbegin(), relative.rend(), f) - 1;
  };
  const std::string cache = "p/AppData/Local/Packages/app/LocalCache/Roaming";
  EXPECT_LT(at("p/AppData/Roaming/x"), at("p"));
  EXPECT_LT(at("p"), at(cache));
  EXPECT_EQ(at(cache) + 1, at(cache + "/r1"));
  EXPECT_LT(at("sys"), at("sys/AppData/Local/s1"));
  EXPECT_FALSE(build_sweep_folders(SweepRoots{}).size()) << "no profile, no sweep";
}

TEST_F(SweepFixture, LinksAreNotFollowed) {
  fs::create_directories(root_ / "elsewhere/deep");
  fs::create_directories(root_ / "p");
  const auto link = quorv::testing::SymbolicLink::to_folder(root_ / "elsewhere", root_ / "p/link");
  if (!link) GTEST_SKIP() << link.error();
  std::vector<fs::path> out;
  collect_subdirs(root_ / "p", 3, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace quorv::organs
