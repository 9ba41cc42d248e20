#include <gtest/gtest.h>

#include "organs/trap_list.hpp"
#include "organs/trap_names.hpp"

namespace quorv::organs {
namespace {

TEST(TrapNames, CanaryShape) {
  const struct {
    const char* name;
    bool shaped;
  } cases[] = {
      {"z0123456789ab.pdf", true},  {"00123456789AB.docx", true}, {"z0123456789ab.jpg", true},
      {"Z0123456789ab.pdf", false}, {"z0123456789ab.PDF", false}, {"z0123456789abc.pdf", false},
      {"z0123456789ag.pdf", false}, {"a0123456789ab.pdf", false}, {"z0123456789ab.xls", false},
      {"z0123456789ab", false},     {".pdf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_canary_name_shape(c.name), c.shaped) << c.name;
}

TEST(TrapNames, DecoyKinds) {
  EXPECT_EQ(decoy_kind_of_name("wallet.dat"), 0);
  EXPECT_EQ(decoy_kind_of_name("0123456789.kdbx"), 1);
  EXPECT_EQ(decoy_kind_of_name("ABCDEF0123.kdbx"), 1);
  EXPECT_EQ(decoy_kind_of_name("Login Data"), 2);
  EXPECT_EQ(decoy_kind_of_name("id_rsa"), 3);
  for (const char* other : {"Wallet.dat", "012345678.kdbx", "0123456789.KDBX", "login data", "id_rsa.pub"})
    EXPECT_FALSE(decoy_kind_of_name(other)) << other;
}

TEST(TrapList, PathsWithTheirDigests) {
  const std::string digest(64, 'a');
  const auto traps = parse_trap_list(digest + "\tC:\\Users\\ana\\Documents\\z0123456789ab.pdf\n" + "junk\n" + digest +
                                     "\tC:\\x y\\wallet.dat\n" + digest + "\t\n");
  ASSERT_EQ(traps.size(), 2u);
  EXPECT_EQ(traps.at("C:\\Users\\ana\\Documents\\z0123456789ab.pdf"), digest);
  EXPECT_EQ(traps.at("C:\\x y\\wallet.dat"), digest);
}

}  // namespace
}  // namespace quorv::organs
